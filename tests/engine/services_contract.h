// The game services' contract as a typed suite: an implementation joins it by providing a
// ServicesWorld (one server, many players) and instantiating ServicesContract with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/services_screens.h"
#include "platform/game_services.h"

namespace twang::test {

// The services' screens as a test drives them: what was shown, and the callbacks to answer with.
struct FakeScreens : ServicesScreens {
  // The name of each screen call is appended here in order, busy state and notices included, so an
  // empty list proves that nothing was put before the player.
  std::vector<std::string> shown;
  std::vector<std::string> onlineNames;
  std::vector<Invitation> inbox;
  std::vector<AchievementView> achievements;
  std::vector<TopListEntry> topList;
  std::string signInReason;
  ServicesScreens::SignInSubmit submit;
  // One slot serves sign-in, picker and inbox alike, so it belongs to whichever of them was shown
  // last.
  std::function<void()> cancel;
  std::function<void(const std::string&)> pick;
  std::function<void(const std::string&)> accept;
  std::function<void(const std::string&)> decline;
  // The text and the tap action of each notice. The action may be an empty function, which stands
  // for a notice that opens nothing.
  std::vector<std::pair<std::string, std::function<void()>>> notices;
  // Set by the full screens and cleared by Close. The busy state and notices leave it as it is,
  // and Close keeps the stored callbacks, so a filled slot does not prove that its screen is still
  // open.
  bool open = false;

  void ShowSignIn(const std::string& reason, SignInSubmit s, std::function<void()> c) override {
    shown.push_back("sign-in");
    signInReason = reason;
    submit = std::move(s);
    cancel = std::move(c);
    open = true;
  }
  void ShowSignInBusy() override { shown.push_back("sign-in-busy"); }
  void ShowInvitePicker(const std::vector<std::string>& names,
                        std::function<void(const std::string&)> p,
                        std::function<void()> c) override {
    shown.push_back("picker");
    onlineNames = names;
    pick = std::move(p);
    cancel = std::move(c);
    open = true;
  }
  void ShowInbox(const std::vector<Invitation>& invitations,
                 std::function<void(const std::string&)> a,
                 std::function<void(const std::string&)> d, std::function<void()> c) override {
    shown.push_back("inbox");
    inbox = invitations;
    accept = std::move(a);
    decline = std::move(d);
    cancel = std::move(c);
    open = true;
  }
  void ShowAchievements(const std::vector<AchievementView>& a) override {
    shown.push_back("achievements");
    achievements = a;
    open = true;
  }
  void ShowTopList(const std::vector<TopListEntry>& e) override {
    shown.push_back("top-list");
    topList = e;
    open = true;
  }
  void ShowNotice(const std::string& text, std::function<void()> o) override {
    shown.push_back("notice");
    notices.emplace_back(text, std::move(o));
  }
  bool IsOpen() const override { return open; }
  void Close() override { open = false; }

  // Answers the open screen as the player would; each callback once.
  template <typename F, typename... A>
  static void Once(F& f, A&&... args) {
    // The callback is moved out and its slot emptied before the call, because the call may show
    // another screen that fills the same slot; emptying it afterwards would wipe the new callback.
    // The explicit null is needed since a moved-from std::function has an unspecified value. An
    // empty slot also lets a test wait for the next screen by testing the slot.
    auto call = std::move(f);
    f = nullptr;
    if (call) call(std::forward<A>(args)...);
  }
};

// Everything the services tell one player, as short texts.
struct Recorder : RoomListener, InvitationHandler {
  std::vector<std::string> events;
  std::vector<Invitation> invitations;
  // Runs parallel to invitations: OnGetInvite appends to both, so entry i here is the flag that
  // came with invitation i.
  std::vector<bool> autoAccept;
  std::vector<std::string> messages;  // "r|u:senderId:text"

  void OnRoomSetupProgress(float) override {
    // Repeated progress reports in a row collapse into one entry. How many arrive is a matter of
    // timing, and this lets a test compare the whole event list exactly.
    if (events.empty() || events.back() != "progress") events.push_back("progress");
  }
  void OnRoomConnected(bool ok) override { events.push_back(ok ? "connected" : "failed"); }
  void OnLeftRoom() override { events.push_back("left"); }
  void OnParticipantLeft(const Participant& p) override { events.push_back("participant-left:" + p.id); }
  void OnPeersConnected(const std::vector<std::string>& ids) override {
    for (const auto& id : ids) events.push_back("peers-connected:" + id);
  }
  void OnPeersDisconnected(const std::vector<std::string>& ids) override {
    for (const auto& id : ids) events.push_back("peers-disconnected:" + id);
  }
  void OnMessageReceived(bool reliable, const std::string& senderId,
                         const std::vector<uint8_t>& data) override {
    messages.push_back(std::string(reliable ? "r:" : "u:") + senderId + ":" +
                       std::string(data.begin(), data.end()));
  }
  void OnGetInvite(const Invitation& invitation, bool shouldAutoAccept) override {
    invitations.push_back(invitation);
    autoAccept.push_back(shouldAutoAccept);
  }
  // Searches the entire history, so an event from an earlier room still counts. A test that waits
  // for the same event a second time has to clear events first.
  bool Has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  bool HasMessage(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
};

// One server and its players. Clients live until the world goes.
class ServicesWorld {
 public:
  virtual ~ServicesWorld() = default;

  // A new player's client for the account, activated with its recorder as invitation handler
  // and room listener; not signed in yet.
  virtual GameServices& Client(const std::string& name, const std::string& password) = 0;
  // The client's program ends and starts again (same data folder): the new client replaces it.
  virtual GameServices& Restart(GameServices& client) = 0;
  // Pumps every client until done() holds; false when it does not within the bound.
  bool Until(const std::function<bool()>& done, double seconds = 5) { return PumpUntil(done, seconds); }
  // Until carries the default bound and forwards here, because a default argument on a virtual
  // function is chosen by the static type and could differ between overrides.
  virtual bool PumpUntil(const std::function<bool()>& done, double seconds) = 0;
  // Pumps a little so that anything on its way arrives.
  virtual void Settle() = 0;
  // Cuts the client's connection without leaving the room: the client must stop reporting a
  // connected room, while its peer hears nothing until the grace has passed.
  virtual void Drop(GameServices& client) = 0;
  virtual void Reconnect(GameServices& client) = 0;
  // Makes the grace of a dropped client run out, after which its peer must be told that it is
  // gone.
  virtual void PassGrace() = 0;
  // Makes invitations that are still unanswered expire; the inviter's room then has to fail.
  virtual void PassInvitationExpiry() = 0;
  virtual void SetServerUp(bool up) = 0;
  virtual void ReportCoins(GameServices& client, uint32_t coins) = 0;

  Recorder& R(const GameServices& c) { return *Find(c).recorder; }
  FakeScreens& S(const GameServices& c) { return *Find(c).screens; }

  // True only for a positive answer. False covers both a refusal and no answer within Until's five
  // seconds, so a test that needs to tell them apart must call Authenticate itself. Until stands
  // on the left of the && so that ok is read after the answer came.
  bool SignIn(GameServices& c) {
    bool answered = false, ok = false;
    c.Authenticate([&](bool r) { answered = true; ok = r; });
    return Until([&] { return answered; }) && ok;
  }

 protected:
  // The client is destroyed first: its screens and recorder outlive it.
  struct Entry {
    // Members are destroyed in reverse order of declaration, so services has to stay the last one
    // for the order described above to hold.
    std::unique_ptr<FakeScreens> screens;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<GameServices> services;
  };
  // The screens must be the ones the client was built to show on, since S() gives these to the
  // tests. The recorder is made here and serves as both invitation handler and room listener.
  void Add(std::unique_ptr<GameServices> services, std::unique_ptr<FakeScreens> screens) {
    Entry e{std::move(screens), std::make_unique<Recorder>(), std::move(services)};
    e.services->Activate(e.recorder.get());
    e.services->SetRoomListener(e.recorder.get());
    clients_.push_back(std::move(e));
  }
  // Puts a new client in the place of an old one but keeps the entry's recorder and screens, so
  // what they collected before a restart stays and new events are added behind it.
  void Replace(GameServices& old, std::unique_ptr<GameServices> fresh) {
    Entry& e = Find(old);
    e.services->ClearRoomListener(e.recorder.get());
    // This destroys the client that old refers to, so from here on the code goes through e. The
    // listener is cleared first, while the old client still exists.
    e.services = std::move(fresh);
    e.services->Activate(e.recorder.get());
    e.services->SetRoomListener(e.recorder.get());
  }
  // The entry keeps ownership; a replacement client can be built on this pointer because Replace
  // leaves the screens where they are.
  FakeScreens* ScreensOf(const GameServices& c) { return Find(c).screens.get(); }
  // Clients are told apart by address, not by account, as two clients may share one name. A
  // reference to a client that Replace has destroyed must not be used for a lookup.
  Entry& Find(const GameServices& c) {
    for (Entry& e : clients_)
      if (e.services.get() == &c) return e;
    throw std::logic_error("not a client of this world");
  }
  // Entries may move when the vector grows, but the client, recorder and screens are separate heap
  // objects, so references to them stay valid. As a base class member this is destroyed after the
  // members of a derived world; if clients depend on those, the derived destructor has to clear
  // this list itself.
  std::vector<Entry> clients_;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

template <typename World>
class ServicesContract : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so each starts with its own server and no
  // players. World must be default constructible.
  World world;
  std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

  // Two signed-in players in one quick-match room.
  std::pair<GameServices*, GameServices*> Pair(const std::string& a, const std::string& b,
                                               uint32_t variant = 3) {
    GameServices& x = world.Client(a, "pw-" + a);
    GameServices& y = world.Client(b, "pw-" + b);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(world.SignIn(x));
    EXPECT_TRUE(world.SignIn(y));
    x.CreateQuickGame(1, 1, variant);
    // Lets the first request arrive before the second is made, so that x is the one waiting and y
    // the one who joins.
    world.Settle();
    y.CreateQuickGame(1, 1, variant);
    // Waits until both sides have been told of the other, not merely that they are connected, so a
    // test can send messages as soon as it has the pair.
    EXPECT_TRUE(world.Until([&] {
      return world.R(x).Has("peers-connected:" + y.PlayerId()) &&
             world.R(y).Has("peers-connected:" + x.PlayerId());
    }));
    return {&x, &y};
  }
};

// The tests below are templates over World. They run once an implementation instantiates the
// suite, and inside them fixture members need this-> because the base class depends on the type
// parameter.
TYPED_TEST_SUITE_P(ServicesContract);

TYPED_TEST_P(ServicesContract, SignInCreatesTheAccountThenKnowsItsPassword) {
  auto& w = this->world;
  GameServices& first = w.Client("Robin", "secret-1");
  bool called = false;
  first.Authenticate([&](bool) { called = true; });
  EXPECT_FALSE(called) << "answers wait for the delivery";
  ASSERT_TRUE(w.Until([&] { return called; }));
  ASSERT_TRUE(first.IsAuthenticated());
  std::string id = first.PlayerId();
  ASSERT_EQ(id.size(), 21u);
  // The cast matters: isalpha is undefined for a negative char value other than EOF.
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(id[0])));
  EXPECT_EQ(first.DisplayName(), "Robin");
  EXPECT_FALSE(first.IdentityStatement().empty());

  GameServices& again = w.Client("Robin", "secret-1");
  EXPECT_TRUE(w.SignIn(again));
  EXPECT_EQ(again.PlayerId(), id) << "one account, one stable id";

  // The account exists by now, so a different password has to be refused rather than create a
  // second Robin, and the refused client must hold no identity.
  GameServices& wrong = w.Client("Robin", "secret-2");
  EXPECT_FALSE(w.SignIn(wrong));
  EXPECT_FALSE(wrong.IsAuthenticated());
  EXPECT_TRUE(wrong.PlayerId().empty());
  EXPECT_TRUE(wrong.IdentityStatement().empty());

  first.SignOut();
  EXPECT_FALSE(first.IsAuthenticated());
  EXPECT_TRUE(first.PlayerId().empty());
}

TYPED_TEST_P(ServicesContract, RefusedNamesAndADownServerFailTheSignIn) {
  auto& w = this->world;
  // Two characters, blanks alone, a control character inside, and 21 letters. The tab name has a
  // length like accepted ones, so it is the character that is refused.
  for (const char* bad : {"ab", "   ", "tab\tname", "abcdefghijklmnopqrstu"}) {
    GameServices& c = w.Client(bad, "pw");
    EXPECT_FALSE(w.SignIn(c)) << bad;
  }
  // An acceptable name, so that the server being down is the one reason left for the failure.
  GameServices& c = w.Client("Marian", "pw");
  w.SetServerUp(false);
  EXPECT_FALSE(w.SignIn(c));
  w.SetServerUp(true);
}

TYPED_TEST_P(ServicesContract, QuickMatchPairsFirstComeFirstServedWithinAVariant) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  GameServices& b = w.Client("Birch", "pw-b");
  GameServices& c = w.Client("Cedar", "pw-c");
  GameServices& d = w.Client("Dogwood", "pw-d");
  for (GameServices* s : {&a, &b, &c, &d}) ASSERT_TRUE(w.SignIn(*s));
  // Arrival order is a (variant 1), b (variant 2), c (variant 1), with a pause after each. c must
  // skip b, who has waited in the other variant, and join a; d in variant 2 then completes b's
  // room.
  a.CreateQuickGame(1, 1, 1);
  w.Settle();
  b.CreateQuickGame(1, 1, 2);
  w.Settle();
  c.CreateQuickGame(1, 1, 1);
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("connected") && w.R(c).Has("connected"); }));
  w.Settle();
  EXPECT_FALSE(w.R(b).Has("connected")) << "no partner in variant 2 yet";
  EXPECT_FALSE(b.IsRoomConnected());
  d.CreateQuickGame(1, 1, 2);
  ASSERT_TRUE(w.Until([&] { return w.R(b).Has("connected") && w.R(d).Has("connected"); }));

  // The exact list also shows that nothing came twice; it relies on the recorder folding repeated
  // progress into one entry.
  EXPECT_EQ(w.R(a).events, (std::vector<std::string>{"progress", "connected",
                                                     "peers-connected:" + c.PlayerId()}));
  EXPECT_TRUE(a.IsRoomConnected());
  std::vector<Participant> pa = a.Participants(), pc = c.Participants();
  ASSERT_EQ(pa.size(), 2u);
  ASSERT_EQ(pc.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(pa[i].id, pc[i].id) << "one order on both sides";
    EXPECT_EQ(pa[i].displayName, pc[i].displayName);
    EXPECT_EQ(pa[i].isSelf, pa[i].id == a.PlayerId());
    EXPECT_EQ(pc[i].isSelf, pc[i].id == c.PlayerId());
  }
  EXPECT_EQ(a.Self().id, a.PlayerId());
  EXPECT_TRUE(a.Self().isSelf);
  EXPECT_FALSE(a.RoomReceipt().empty());
  // The receipt identifies the room: equal for its two members and different from that of the
  // other pair.
  EXPECT_EQ(a.RoomReceipt(), c.RoomReceipt());
  EXPECT_NE(a.RoomReceipt(), b.RoomReceipt());
}

TYPED_TEST_P(ServicesContract, MessagesGoBothWaysOnBothChannelsOnlyWithinTheRoom) {
  auto& w = this->world;
  // Two rooms at once in different variants, so a message that leaks out of its room would show up
  // at c or d.
  auto [a, b] = this->Pair("Alder", "Birch", 1);
  auto [c, d] = this->Pair("Cedar", "Dogwood", 2);
  a->SendMessageToAll(true, Bytes("1:45:0.5:-3:1"));
  a->SendMessageToAll(false, Bytes("2:30"));
  b->SendMessageToAll(true, Bytes("ping"));
  std::string ida = a->PlayerId(), idb = b->PlayerId();
  ASSERT_TRUE(w.Until([&] {
    return w.R(*b).HasMessage("r:" + ida + ":1:45:0.5:-3:1") && w.R(*a).HasMessage("r:" + idb + ":ping");
  }));
  // The unreliable channel may lose on a real network, but not on loopback in a quiet test.
  EXPECT_TRUE(w.Until([&] { return w.R(*b).HasMessage("u:" + ida + ":2:30"); }));
  w.Settle();
  EXPECT_TRUE(w.R(*c).messages.empty());
  EXPECT_TRUE(w.R(*d).messages.empty());
  // The single message is Birch's ping; an echo of either of Alder's own two would make it more.
  EXPECT_TRUE(w.R(*a).messages.size() == 1u) << "no echo to the sender";

  // Reliable messages keep their order.
  for (int i = 0; i < 20; ++i) c->SendMessageToAll(true, Bytes("4:" + std::to_string(i)));
  // d's list was empty just before, so message i must stand at index i.
  ASSERT_TRUE(w.Until([&] { return w.R(*d).messages.size() == 20u; }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(w.R(*d).messages[static_cast<size_t>(i)], "r:" + c->PlayerId() + ":4:" + std::to_string(i));

  // Oversize messages are not relayed.
  c->SendMessageToAll(true, std::vector<uint8_t>(4096, 'x'));
  // Sent behind the oversize message on the same ordered channel: when this one has arrived, the
  // other can no longer be on its way. 20 numbered messages plus this one make 21, and its arrival
  // shows that the sender kept its place in the room.
  c->SendMessageToAll(true, Bytes("after"));
  ASSERT_TRUE(w.Until([&] { return w.R(*d).HasMessage("r:" + c->PlayerId() + ":after"); }));
  EXPECT_EQ(w.R(*d).messages.size(), 21u);
}

TYPED_TEST_P(ServicesContract, LeavingTellsBothSides) {
  auto& w = this->world;
  auto [a, b] = this->Pair("Alder", "Birch");
  std::string ida = a->PlayerId();
  a->LeaveRoom();
  ASSERT_TRUE(w.Until([&] {
    return w.R(*a).Has("left") && w.R(*b).Has("peers-disconnected:" + ida);
  }));
  EXPECT_TRUE(w.R(*b).Has("participant-left:" + ida));
  EXPECT_FALSE(a->IsRoomConnected());
  // The one left behind stays in its room, alone, until it leaves too: the duel can end with
  // its win rather than a lost connection.
  w.Settle();
  EXPECT_TRUE(b->IsRoomConnected());
  EXPECT_FALSE(w.R(*b).Has("left"));
  ASSERT_EQ(b->Participants().size(), 1u);
  EXPECT_TRUE(b->Participants()[0].isSelf);
  // Sending after leaving must do nothing: no message reaches the old room.
  a->SendMessageToAll(true, Bytes("gone"));
  w.Settle();
  EXPECT_TRUE(w.R(*b).messages.empty());
}

TYPED_TEST_P(ServicesContract, AClearedListenerIsNeverCalled) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  GameServices& b = w.Client("Birch", "pw-b");
  ASSERT_TRUE(w.SignIn(a));
  ASSERT_TRUE(w.SignIn(b));
  // This local dies before the fixture's clients do, so it has to be cleared as a listener before
  // the test ends.
  Recorder other;
  a.SetRoomListener(&other);
  a.CreateQuickGame(1, 1, 0);
  b.CreateQuickGame(1, 1, 0);
  a.ClearRoomListener(&w.R(a));  // not current: stays
  EXPECT_EQ(a.CurrentRoomListener(), &other);
  // No pumping has happened since the room was requested, so the answers to that request come
  // after the listener is gone. They must be dropped, not delivered to the listener of that time,
  // and the room must still form.
  a.ClearRoomListener(&other);
  EXPECT_EQ(a.CurrentRoomListener(), nullptr);
  ASSERT_TRUE(w.Until([&] { return w.R(b).Has("connected"); }));
  w.Settle();
  EXPECT_TRUE(other.events.empty());
  EXPECT_TRUE(a.IsRoomConnected());
}

TYPED_TEST_P(ServicesContract, InvitationsByNameAcceptedFromTheInboxOrTheNotice) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  GameServices& b = w.Client("Birch", "pw-b");
  GameServices& c = w.Client("Cedar", "pw-c");
  for (GameServices* s : {&a, &b, &c}) ASSERT_TRUE(w.SignIn(*s));

  // Picked from the online list, accepted in the inbox.
  a.CreateWithInvitationScreen(1, 1, 0);
  ASSERT_TRUE(w.Until([&] { return static_cast<bool>(w.S(a).pick); }));
  // The inviter is not in its own list, and the names come in this order.
  EXPECT_EQ(w.S(a).onlineNames, (std::vector<std::string>{"Birch", "Cedar"}));
  FakeScreens::Once(w.S(a).pick, std::string("Birch"));
  ASSERT_TRUE(w.Until([&] { return !w.R(b).invitations.empty(); }));
  EXPECT_EQ(w.R(b).invitations[0].inviterName, "Alder");
  EXPECT_EQ(w.R(b).invitations[0].inviterId, a.PlayerId());
  EXPECT_FALSE(w.R(b).autoAccept[0]);
  EXPECT_TRUE(w.R(c).invitations.empty());
  // The inbox screen supplies both the invitation list and the accept callback, which takes the id
  // of the chosen entry.
  b.AcceptFromInbox();
  ASSERT_TRUE(w.Until([&] { return static_cast<bool>(w.S(b).accept); }));
  ASSERT_EQ(w.S(b).inbox.size(), 1u);
  FakeScreens::Once(w.S(b).accept, w.S(b).inbox[0].id);
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("connected") && w.R(b).Has("connected"); }));
  EXPECT_EQ(a.Participants().size(), 2u);
  a.LeaveRoom();
  b.LeaveRoom();
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("left") && w.R(b).Has("left"); }));

  // The notice's tap hands the invitation over for accepting at once.
  c.CreateWithInvitationScreen(1, 1, 0);
  ASSERT_TRUE(w.Until([&] { return static_cast<bool>(w.S(c).pick); }));
  FakeScreens::Once(w.S(c).pick, std::string("Birch"));
  // Invitation 0 was Alder's and 1 is Cedar's. Tapping the notice hands Cedar's over again as
  // number 2, this time with the flag for accepting at once.
  ASSERT_TRUE(w.Until([&] { return !w.S(b).notices.empty() && w.R(b).invitations.size() == 2u; }));
  w.S(b).notices.back().second();
  ASSERT_TRUE(w.Until([&] { return w.R(b).autoAccept.size() == 3u; }));
  EXPECT_TRUE(w.R(b).autoAccept[2]);
  // The flag accepts nothing by itself: the recorder just notes it, and the handler's side has to
  // make this call.
  b.AcceptInvitation(w.R(b).invitations[2].id);
  // Checked on c, which has not been in a room before; b's history already holds a connected from
  // the first room, so waiting on b would prove nothing.
  ASSERT_TRUE(w.Until([&] { return w.R(c).Has("connected"); }));
}

TYPED_TEST_P(ServicesContract, DeclinedExpiredOrUnknownInvitationsFailTheRoom) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  GameServices& b = w.Client("Birch", "pw-b");
  ASSERT_TRUE(w.SignIn(a));
  ASSERT_TRUE(w.SignIn(b));
  auto invite = [&] {
    a.CreateWithInvitationScreen(1, 1, 0);
    EXPECT_TRUE(w.Until([&] { return static_cast<bool>(w.S(a).pick); }));
    FakeScreens::Once(w.S(a).pick, std::string("Birch"));
  };
  // Three ways to fail follow: Birch declines, the invitation runs out unanswered, and the picked
  // name belongs to nobody.
  invite();
  ASSERT_TRUE(w.Until([&] { return w.R(b).invitations.size() == 1u; }));
  b.AcceptFromInbox();
  ASSERT_TRUE(w.Until([&] { return static_cast<bool>(w.S(b).decline); }));
  FakeScreens::Once(w.S(b).decline, w.S(b).inbox.at(0).id);
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("failed"); }));
  // The inviter is told why, in a notice that opens nothing.
  ASSERT_FALSE(w.S(a).notices.empty());
  EXPECT_EQ(w.S(a).notices.back().first, "Birch declined the invitation");
  EXPECT_FALSE(w.S(a).notices.back().second);

  // Without this the failed from the declined invitation would satisfy the next wait at once.
  w.R(a).events.clear();
  invite();
  ASSERT_TRUE(w.Until([&] { return w.R(b).invitations.size() == 2u; }));
  // Expiry is passed only after Birch has received the invitation, so that Birch holds an id that
  // was once good and can try it late.
  w.PassInvitationExpiry();
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("failed"); }));
  EXPECT_EQ(w.S(a).notices.back().first, "No answer from Birch: the invitation expired");
  // Accepting late fails the room on the accepting side too, with a notice of its own.
  b.AcceptInvitation(w.R(b).invitations[1].id);
  ASSERT_TRUE(w.Until([&] { return w.R(b).Has("failed"); })) << "an expired invitation";
  ASSERT_FALSE(w.S(b).notices.empty());
  EXPECT_EQ(w.S(b).notices.back().first, "This invitation has expired");

  w.R(a).events.clear();
  a.CreateWithInvitationScreen(1, 1, 0);
  ASSERT_TRUE(w.Until([&] { return static_cast<bool>(w.S(a).pick); }));
  FakeScreens::Once(w.S(a).pick, std::string("Nobody"));
  ASSERT_TRUE(w.Until([&] { return w.R(a).Has("failed"); }));
}

TYPED_TEST_P(ServicesContract, SavedGamesOpenEmptyCommitReadAndResolveConflictsByPlayedTime) {
  auto& w = this->world;
  // One session at a time per player: a second device's view is an older saved-game version.
  GameServices& one = w.Client("Alder", "pw-a");
  ASSERT_TRUE(w.SignIn(one));

  struct Answer {
    bool done = false;
    // Starts as Error so that an answer that never comes cannot pass for a success.
    SavedGameStatus status = SavedGameStatus::Error;
    SavedGameMeta meta;
    std::vector<uint8_t> data;
  };
  // Each helper pumps until its callback has run and returns the result by value, which lets the
  // steps below read as plain calls.
  auto open = [&](GameServices& s) {
    Answer a;
    s.Open("Save1", [&](SavedGameStatus st, SavedGameMeta m) { a = {true, st, m, {}}; });
    EXPECT_TRUE(w.Until([&] { return a.done; }));
    return a;
  };
  auto read = [&](GameServices& s, const SavedGameMeta& m) {
    Answer a;
    s.Read(m, [&](SavedGameStatus st, std::vector<uint8_t> d) { a = {true, st, {}, d}; });
    EXPECT_TRUE(w.Until([&] { return a.done; }));
    return a;
  };
  auto commit = [&](GameServices& s, const SavedGameMeta& m, const std::string& text, double t) {
    Answer a;
    s.Commit(m, Bytes(text), "Saved game at now", t,
             [&](SavedGameStatus st, SavedGameMeta out) { a = {true, st, out, {}}; });
    EXPECT_TRUE(w.Until([&] { return a.done; }));
    return a;
  };

  Answer fresh = open(one);
  ASSERT_EQ(fresh.status, SavedGameStatus::Success);
  EXPECT_TRUE(fresh.meta.valid);
  // Opening a name that was never saved succeeds: the meta is valid with version 0, and reading it
  // gives success with no bytes rather than an error.
  EXPECT_EQ(fresh.meta.version, 0u);
  Answer empty = read(one, fresh.meta);
  EXPECT_EQ(empty.status, SavedGameStatus::Success);
  EXPECT_TRUE(empty.data.empty());

  Answer c1 = commit(one, fresh.meta, "{\"coins\":1}", 10);
  ASSERT_EQ(c1.status, SavedGameStatus::Success);
  EXPECT_GT(c1.meta.version, 0u);
  EXPECT_EQ(c1.meta.playedSeconds, 10);
  EXPECT_EQ(c1.meta.description, "Saved game at now");
  // The stored bytes are checked through a new Open, since a meta kept from earlier may describe
  // an older version.
  EXPECT_EQ(this->Text(read(one, open(one).meta).data), "{\"coins\":1}");

  // Two devices hold version c1; one commits from it, then the other commits from c1 too.
  Answer c2 = commit(one, c1.meta, "{\"coins\":2}", 20);
  ASSERT_EQ(c2.status, SavedGameStatus::Success);
  // Based on c1 although c2 is stored, so this is a conflict. 15 played seconds lose to 20: coins
  // 2 stays, and the answer carries the stored 20 instead of the 15 sent.
  Answer shorter = commit(one, c1.meta, "{\"coins\":9}", 15);
  EXPECT_EQ(this->Text(read(one, open(one).meta).data), "{\"coins\":2}")
      << "the longer played time is kept";
  EXPECT_EQ(shorter.meta.playedSeconds, 20) << "the answer says what is stored";
  // The same outdated base, but 30 seconds beat 20, so coins 7 replaces coins 2.
  Answer longer = commit(one, c1.meta, "{\"coins\":7}", 30);
  EXPECT_EQ(longer.status, SavedGameStatus::Success);
  EXPECT_EQ(this->Text(read(one, open(one).meta).data), "{\"coins\":7}");
  // Based on c2, which coins 7 has replaced, with an equal 30 seconds: the commit that arrives
  // later wins.
  Answer tie = commit(one, c2.meta, "{\"coins\":8}", 30);
  EXPECT_EQ(tie.status, SavedGameStatus::Success);
  EXPECT_EQ(this->Text(read(one, open(one).meta).data), "{\"coins\":8}") << "ties: the newer";

  // Delete, and every answer while signed out.
  Answer before = open(one);
  bool deleted = false;
  one.Delete(before.meta, [&](SavedGameStatus st) { deleted = st == SavedGameStatus::Success; });
  ASSERT_TRUE(w.Until([&] { return deleted; }));
  // After the deletion the name opens again and reads as empty, like one that was never saved.
  EXPECT_TRUE(read(one, open(one).meta).data.empty());
  one.SignOut();
  // Signed out, the callbacks must still come, with this status; a silent client would make the
  // helper's wait fail.
  EXPECT_EQ(open(one).status, SavedGameStatus::NotSignedIn);
  EXPECT_EQ(read(one, before.meta).status, SavedGameStatus::NotSignedIn);
  EXPECT_EQ(commit(one, before.meta, "x", 1).status, SavedGameStatus::NotSignedIn);
}

TYPED_TEST_P(ServicesContract, CountersFeedTheAchievementsAndTheTopList) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  GameServices& b = w.Client("Birch", "pw-b");
  ASSERT_TRUE(w.SignIn(a));
  ASSERT_TRUE(w.SignIn(b));
  // Reports add up per player: Alder has 3 + 1 = 4, Birch 12. The order of the calls must not
  // matter for the ranking.
  w.ReportCoins(a, 3);
  w.ReportCoins(b, 12);
  w.ReportCoins(a, 1);
  w.Settle();
  a.ShowAchievements();
  ASSERT_TRUE(w.Until([&] { return !w.S(a).achievements.empty(); }));
  std::map<uint64_t, AchievementView> byGoal;
  for (const AchievementView& v : w.S(a).achievements) {
    EXPECT_FALSE(v.nameEn.empty());
    EXPECT_FALSE(v.nameRu.empty());
    // Progress is capped at the goal: Alder's 4 coins may show as at most 1 for the goal of 1.
    EXPECT_LE(v.progress, v.goal);
    byGoal.emplace(v.goal, v);
  }
  // Has to be fatal: operator[] below would insert a blank view for a goal that is not there.
  // Goals 1 and 10 lie on either side of Alder's 4 coins, one unlocked and one still in progress.
  ASSERT_TRUE(byGoal.count(1) && byGoal.count(10));
  EXPECT_TRUE(byGoal[1].unlocked);
  EXPECT_EQ(byGoal[10].progress, 4u);
  EXPECT_FALSE(byGoal[10].unlocked);
  b.ShowLeaderboard();
  ASSERT_TRUE(w.Until([&] { return w.S(b).topList.size() >= 2u; }));
  const auto& top = w.S(b).topList;
  EXPECT_EQ(top[0].displayName, "Birch");
  EXPECT_EQ(top[0].coins, 12u);
  // Positions count from 1, and isSelf is relative to the player who asked, here Birch.
  EXPECT_EQ(top[0].position, 1);
  EXPECT_TRUE(top[0].isSelf);
  EXPECT_EQ(top[1].displayName, "Alder");
  EXPECT_EQ(top[1].coins, 4u);
  EXPECT_FALSE(top[1].isSelf);
}

TYPED_TEST_P(ServicesContract, ADropWithinTheGraceKeepsTheRoomAfterItThePeerIsTold) {
  auto& w = this->world;
  auto [a, b] = this->Pair("Alder", "Birch");
  std::string ida = a->PlayerId();
  w.Drop(*a);
  EXPECT_TRUE(w.Until([&] { return !a->IsRoomConnected(); }));
  w.Settle();
  // This has to be checked before the second drop, because the recorder's history would no longer
  // tell the two drops apart.
  EXPECT_FALSE(w.R(*b).Has("peers-disconnected:" + ida)) << "the peer sees nothing in the grace";
  EXPECT_TRUE(b->IsRoomConnected());
  w.Reconnect(*a);
  ASSERT_TRUE(w.Until([&] { return a->IsRoomConnected(); }));
  // Being connected again is not enough: a message must reach the peer under the same player id as
  // before.
  a->SendMessageToAll(true, Bytes("back"));
  ASSERT_TRUE(w.Until([&] { return w.R(*b).HasMessage("r:" + ida + ":back"); }));

  // The same drop again, now with the grace running out before any reconnect.
  w.Drop(*a);
  EXPECT_TRUE(w.Until([&] { return !a->IsRoomConnected(); }));
  w.PassGrace();
  ASSERT_TRUE(w.Until([&] { return w.R(*b).Has("peers-disconnected:" + ida); }));
  EXPECT_TRUE(b->IsRoomConnected()) << "the one left behind stays until it leaves";
}

TYPED_TEST_P(ServicesContract, ALaterRunIsAlreadySignedIn) {
  auto& w = this->world;
  GameServices& a = w.Client("Alder", "pw-a");
  ASSERT_TRUE(w.SignIn(a));
  // Copied before the restart, because the restart ends the client that a refers to.
  std::string id = a.PlayerId();
  GameServices& again = w.Restart(a);
  bool ok = false, answered = false;
  // The new client must become signed in through pumping alone, before any call to Authenticate;
  // the call after it then has to answer true for the same account.
  ASSERT_TRUE(w.Until([&] { return again.IsAuthenticated(); }));
  again.Authenticate([&](bool r) { answered = true; ok = r; });
  ASSERT_TRUE(w.Until([&] { return answered; }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(again.PlayerId(), id);
  // A world that restarts through Replace keeps the same screens, so unless it clears them this
  // covers the first sign-in as well.
  EXPECT_TRUE(w.S(again).shown.empty()) << "no sign-in screen";
}

// A new TYPED_TEST_P has to be added to this list too: Google Test compares the names with the
// tests defined above and stops with an error when they differ.
REGISTER_TYPED_TEST_SUITE_P(ServicesContract, SignInCreatesTheAccountThenKnowsItsPassword,
                            RefusedNamesAndADownServerFailTheSignIn,
                            QuickMatchPairsFirstComeFirstServedWithinAVariant,
                            MessagesGoBothWaysOnBothChannelsOnlyWithinTheRoom,
                            LeavingTellsBothSides, AClearedListenerIsNeverCalled,
                            InvitationsByNameAcceptedFromTheInboxOrTheNotice,
                            DeclinedExpiredOrUnknownInvitationsFailTheRoom,
                            SavedGamesOpenEmptyCommitReadAndResolveConflictsByPlayedTime,
                            CountersFeedTheAchievementsAndTheTopList,
                            ADropWithinTheGraceKeepsTheRoomAfterItThePeerIsTold,
                            ALaterRunIsAlreadySignedIn);

}  // namespace twang::test

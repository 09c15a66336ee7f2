#include "server/services/rooms/rooms.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>

#include "protocol/player_id.h"

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Numbered messages kept for each player: a duel sends a few a second, so this covers far more
// than a drop within the grace.
constexpr size_t kWindowMessages = 512;

}  // namespace

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  hex.pop_back();
  return hex;
}

namespace {

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

void Rooms::Form(Player& a, Player& b, bool ranked) {
  Room room;
  room.id = RandomHex(12);
  room.players = {a.id, b.id};
  room.seats = {a.id, b.id};
  room.formedAt = std::chrono::steady_clock::now();
  if (ranked) room.referee = std::make_unique<MatchReferee>(kRankedWins);
  room.receipt = protocol::SignRoomReceipt(
      {room.id, protocol::WebIdOf(a.id), protocol::WebIdOf(b.id),
       static_cast<int64_t>(std::time(nullptr))},
      keys_.secretKey);
  for (Player* p : {&a, &b}) roomOf_[p->id] = room.id;
  w::RoomConnected connected{true, room.id, {{a.id, a.displayName}, {b.id, b.displayName}},
                             "", room.receipt, "", w::RoomFailure::None,
                             static_cast<uint32_t>(settings_.limits.maxRoomMessageBytes)};
  for (Player* p : {&a, &b}) {
    Player* other = p == &a ? &b : &a;
    presence_.SendTo(p->id, w::PeersConnected{{other->id}});
    connected.selfId = p->id;
    presence_.SendTo(p->id, connected);
  }
  rooms_.emplace(room.id, std::move(room));
  connections_.Metrics().RoomFormed(rooms_.size());
}

void Rooms::Fail(const std::string& playerId, w::RoomFailure failure, const std::string& reason,
                 uint32_t rid) {
  w::RoomConnected failed;
  failed.failure = failure;
  failed.reason = reason;
  failed.selfId = playerId;
  presence_.SendTo(playerId, failed, rid);
}

void Rooms::TellOthers(const Player& p, const w::ServerMessage& m) {
  auto of = roomOf_.find(p.id);
  auto rit = of == roomOf_.end() ? rooms_.end() : rooms_.find(of->second);
  if (rit == rooms_.end()) return;
  for (const auto& other : rit->second.players)
    if (other != p.id) presence_.SendTo(other, m);
}

void Rooms::Leave(const Player& p) {
  auto of = roomOf_.find(p.id);
  if (of == roomOf_.end()) return;
  auto rit = rooms_.find(of->second);
  roomOf_.erase(of);
  if (rit == rooms_.end()) return;
  Room& room = rit->second;
  if (room.referee && !room.judged) {
    room.referee->SettleAll();
    Judge(room, p.id);
  }
  room.players.erase(std::remove(room.players.begin(), room.players.end(), p.id),
                     room.players.end());
  for (const auto& other : room.players) {
    presence_.SendTo(other, w::ParticipantLeft{{p.id, p.displayName}});
    presence_.SendTo(other, w::PeersDisconnected{{p.id}});
  }
  if (room.players.empty()) {
    rooms_.erase(rit);
    connections_.Metrics().RoomClosed(rooms_.size());
  }
}

Traffic* Rooms::TrafficOf(const std::string& playerId) {
  auto of = roomOf_.find(playerId);
  auto rit = of == roomOf_.end() ? rooms_.end() : rooms_.find(of->second);
  if (rit == rooms_.end()) return nullptr;
  return &rit->second.traffic[playerId];
}

uint32_t Rooms::Relayed(const std::string& playerId) const {
  auto of = roomOf_.find(playerId);
  auto rit = of == roomOf_.end() ? rooms_.end() : rooms_.find(of->second);
  if (rit == rooms_.end()) return 0;
  auto t = rit->second.traffic.find(playerId);
  return t == rit->second.traffic.end() ? 0 : t->second.relayed;
}

void Rooms::Resend(const Player& p, uint32_t received) {
  Traffic* t = TrafficOf(p.id);
  if (!t || p.connId == 0) return;
  for (const auto& [seq, bytes] : t->window)
    if (seq > received) connections_.SendPacket(p.connId, bytes);
}

void Rooms::OnLeave(uint64_t connId, Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  presence_.Leave(*me);
  connections_.Send(connId, rid, w::LeftRoom{});
}

void Rooms::OnSendToRoom(uint64_t connId, Connection& c, uint32_t rid, w::SendToRoom& m) {
  auto of = c.playerId.empty() ? roomOf_.end() : roomOf_.find(c.playerId);
  auto rit = of == roomOf_.end() || !presence_.Find(c.playerId) ? rooms_.end()
                                                                : rooms_.find(of->second);
  if (rit == rooms_.end()) {
    if (m.reliable) connections_.Send(connId, rid, w::Error{w::ErrorKind::NotInRoom, "not in a room"});
    return;
  }
  if (m.data.size() > settings_.limits.maxRoomMessageBytes) {
    if (m.reliable) connections_.Send(connId, rid, w::Error{w::ErrorKind::TooLarge, "message too large"});
    return;
  }
  Room& room = rit->second;
  if (m.reliable && m.seq != 0) {
    // A numbered message sent again after a resume is relayed (and refereed) once.
    Traffic& from = room.traffic[c.playerId];
    if (m.seq <= from.relayed) return;
    from.relayed = m.seq;
  }
  if (room.referee && !room.judged) {
    // The referee sees what the relay was given, before any loss on the way out.
    room.referee->Add(room.seats[0] == c.playerId ? 0 : 1, m.reliable, m.data,
                      MillisSince(room.formedAt));
    Judge(room);
  }
  if (!m.reliable && settings_.testUnreliableLossRate > 0 &&
      std::uniform_real_distribution<double>(0, 1)(random_) < settings_.testUnreliableLossRate)
    return;
  connections_.Metrics().Relayed(room.players.size() - 1, m.data.size());
  if (!m.reliable) {
    const w::ServerMessage received = w::MessageReceived{c.playerId, false, std::move(m.data)};
    for (const auto& other : room.players)
      if (other != c.playerId) presence_.SendTo(other, received, 0, false);
    return;
  }
  for (const auto& other : room.players) {
    if (other == c.playerId) continue;
    Traffic& to = room.traffic[other];
    const uint32_t seq = ++to.sent;
    to.window.emplace_back(seq, w::WriteServerPacket(0, w::MessageReceived{c.playerId, true,
                                                                          m.data, seq}));
    if (to.window.size() > kWindowMessages) to.window.pop_front();
    // A player who is away gets it from the window when it resumes.
    const Player* op = presence_.Find(other);
    if (op && op->connId != 0) connections_.SendPacket(op->connId, to.window.back().second);
  }
}

void Rooms::Tick() {
  for (auto& [id, room] : rooms_) {
    if (!room.referee || room.judged) continue;
    room.referee->Settle(MillisSince(room.formedAt));
    Judge(room);
  }
}

void Rooms::Judge(Room& room, const std::string& leaver) {
  MatchReferee& ref = *room.referee;
  if (ref.Impossible().empty() && !ref.Decided() && leaver.empty()) return;
  room.judged = true;
  // A room left before its duel began was no match: nothing to judge or keep.
  if (ref.Impossible().empty() && !ref.Decided() && !ref.Began()) return;
  MatchRecord record;
  record.roomId = room.id;
  record.log = ref.Log();
  record.finishedAt = static_cast<int64_t>(std::time(nullptr));
  if (!ref.Impossible().empty()) {
    record.refusal = ref.Impossible();
    log_("room " + room.id + " gets no result: " + record.refusal);
  } else {
    int winner = ref.Winner();
    std::array<int, 2> score = ref.Wins();
    if (winner < 0) {
      winner = room.seats[0] == leaver ? 1 : 0;
      score[static_cast<size_t>(winner)] = kRankedWins;
    }
    record.winnerId = room.seats[static_cast<size_t>(winner)];
    record.loserId = room.seats[static_cast<size_t>(1 - winner)];
    record.winnerScore = score[static_cast<size_t>(winner)];
    record.loserScore = score[static_cast<size_t>(1 - winner)];
    record.statement = protocol::SignMatchResult(
        {room.id, protocol::WebIdOf(record.winnerId), protocol::WebIdOf(record.loserId),
         record.winnerScore, record.loserScore, ref.LogHash(), record.finishedAt},
        keys_.secretKey);
    const w::ServerMessage result =
        w::MatchResult{room.id, record.winnerId, static_cast<uint32_t>(record.winnerScore),
                       static_cast<uint32_t>(record.loserScore), record.statement};
    for (const auto& id : room.players) presence_.SendTo(id, result);
  }
  connections_.Background([this, record = std::move(record)] {
    auto stored = store_.PutMatchRecord(record, kMatchRecordKeepSeconds);
    if (!stored) {
      log_("room " + record.roomId + ": its record was not stored: " + stored.error().message);
    }
  });
}

}  // namespace twang::services

#include "server/services/rooms/rooms.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>

#include "protocol/player_id.h"
#include "server/services/rooms/placement.h"

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Numbered messages kept for each player: a duel sends a few a second, so this covers far more
// than a drop within the grace.
constexpr size_t kWindowMessages = 512;
// A relay's room this young has just been formed: its second game is on its way, not away.
constexpr int64_t kQuietJoinMs = 3000;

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
                             static_cast<uint32_t>(settings_.limits.maxRoomMessageBytes), "", ""};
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
    // A relay admits nobody to a finished room again, for as long as its tickets admit.
    if (Relay()) ended_[room.id] = static_cast<int64_t>(std::time(nullptr)) + kRelayTicketSeconds;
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
  bool referee = true;
  if (m.reliable && m.seq != 0) {
    // A numbered message sent again after a resume is relayed (and refereed) once.
    Traffic& from = room.traffic[c.playerId];
    if (m.seq <= from.relayed) return;
    from.relayed = m.seq;
    // A room taken over from another relay: its stored log has the messages judged there.
    referee = m.seq > from.refereed;
    from.refereed = std::max(from.refereed, m.seq);
  }
  if (room.referee && !room.judged && referee) {
    // The referee sees what the relay was given, before any loss on the way out.
    const int side = room.seats[0] == c.playerId ? 0 : 1;
    const int64_t ms = MillisSince(room.formedAt);
    room.referee->Add(side, m.reliable, m.data, ms);
    if (Relay() && shared_ && m.reliable && m.seq != 0)
      unstored_[room.id].push_back({room.logged++, side, ms, m.seq, m.data});
    Judge(room);
  }
  if (!m.reliable && settings_.testUnreliableLossRate > 0 &&
      std::uniform_real_distribution<double>(0, 1)(random_) < settings_.testUnreliableLossRate)
    return;
  connections_.Metrics().Relayed(room.players.size() - 1, m.data.size());
  if (!m.reliable) {
    // Written once for all the others into a buffer kept for it; a player who is away misses it.
    w::WriteMessageReceived(relayed_, c.playerId, false, m.data, 0);
    for (const auto& other : room.players) {
      if (other == c.playerId) continue;
      const Player* op = presence_.Find(other);
      if (op && op->connId != 0) connections_.SendPacket(op->connId, relayed_, false);
    }
    return;
  }
  for (const auto& other : room.players) {
    if (other == c.playerId) continue;
    Traffic& to = room.traffic[other];
    // A relay passes the sender's own numbers on, so that a room moved to another relay goes
    // on with the same numbers on both sides; one process numbers what it relays.
    const uint32_t seq = Relay() ? m.seq : ++to.sent;
    w::WriteMessageReceived(to.window.emplace_back(seq, w::Bytes()).second, c.playerId, true,
                            m.data, seq);
    if (to.window.size() > kWindowMessages) to.window.pop_front();
    // A player who is away gets it from the window when it resumes.
    const Player* op = presence_.Find(other);
    if (op && op->connId != 0) connections_.SendPacket(op->connId, to.window.back().second);
  }
}

void Rooms::Tick() {
  if (!unstored_.empty()) StoreLogs();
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
    auto stored = store_.PutMatchRecord(record, settings_.matchRecordDays * 86400);
    if (!stored) {
      log_("room " + record.roomId + ": its record was not stored: " + stored.error().message);
    }
  });
}


void Rooms::StoreLogs() {
  connections_.Background([this, logs = std::move(unstored_)] {
    for (const auto& [roomId, entries] : logs)
      if (auto stored = shared_->AppendRoomLog(roomId, entries); !stored)
        log_("room " + roomId + ": its log could not be stored: " + stored.error().message);
  });
  unstored_.clear();
}

void Rooms::Refuse(uint64_t connId, uint32_t rid, const std::string& why) {
  log_("a game was refused a room: " + why);
  connections_.Send(connId, rid, w::Error{w::ErrorKind::NotInRoom, why});
}

void Rooms::OnJoin(uint64_t connId, Connection& c, uint32_t rid, const w::JoinRoom& m) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto ticket = protocol::VerifyRelayTicket(m.ticket, keys_.publicKey, now);
  if (!ticket || ticket->roomId != m.roomId) connections_.Metrics().TicketRefused();
  if (!ticket) return Refuse(connId, rid, "the ticket is forged or expired");
  if (ticket->roomId != m.roomId) return Refuse(connId, rid, "the ticket is for another room");
  const std::string& playerId = ticket->playerIds[static_cast<size_t>(ticket->seat)];
  if (!c.playerId.empty() && c.playerId != playerId)
    return Refuse(connId, rid, "the connection holds another seat");
  if (auto ended = ended_.find(ticket->roomId); ended != ended_.end()) {
    if (ended->second > now) return Refuse(connId, rid, "the room is over");
    ended_.erase(ended);
  }
  if (rooms_.contains(ticket->roomId) || !shared_ || !ticket->ranked)
    return Admit(connId, rid, *ticket, m.roomReceived, nullptr);
  // Taken over: the referee goes on from the log the last relay stored.
  connections_.Enqueue(connId, [this, connId, rid, ticket = *ticket,
                                received = m.roomReceived]() -> Finish {
    auto log = shared_->RoomLog(ticket.roomId);
    if (!log) log_("room " + ticket.roomId + ": its log could not be read: " + log.error().message);
    return [this, connId, rid, ticket, received, log = std::move(log)] {
      Admit(connId, rid, ticket, received, log ? &*log : nullptr);
    };
  });
}

void Rooms::Admit(uint64_t connId, uint32_t rid, const protocol::RelayTicketClaim& ticket,
                  uint32_t received, const std::vector<RoomLogEntry>* log) {
  Connection* c = connections_.Find(connId);
  if (!c || c->closing) return;
  const size_t seat = static_cast<size_t>(ticket.seat);
  const std::string& playerId = ticket.playerIds[seat];
  auto rit = rooms_.find(ticket.roomId);
  if (rit == rooms_.end()) {
    Room room;
    room.id = ticket.roomId;
    room.players = {ticket.playerIds[0], ticket.playerIds[1]};
    room.seats = ticket.playerIds;
    // The referee's clock is the room's since it formed, on whichever relay.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t nowMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    room.formedAt = std::chrono::steady_clock::now() -
                    std::chrono::milliseconds(std::max<int64_t>(0, nowMs - ticket.formedAtMs));
    if (ticket.ranked) room.referee = std::make_unique<MatchReferee>(kRankedWins);
    if (log && room.referee) {
      for (const RoomLogEntry& e : *log) {
        if (e.side != 0 && e.side != 1) continue;
        room.referee->Add(e.side, true, e.data, e.ms);
        Traffic& t = room.traffic[room.seats[static_cast<size_t>(e.side)]];
        t.refereed = std::max(t.refereed, e.seq);
        room.logged = std::max(room.logged, e.n + 1);
      }
    }
    // The other seat is kept for the grace (and a peer timeout) while its game finds this relay.
    const auto hold = std::chrono::seconds(settings_.graceSeconds) +
                      std::chrono::milliseconds(settings_.peerTimeoutMs);
    for (size_t i = 0; i < 2; ++i) {
      roomOf_[ticket.playerIds[i]] = room.id;
      bool fresh = false;
      Player& p = presence_.Enter(ticket.playerIds[i], ticket.displayNames[i], "", &fresh);
      if (fresh) {
        p.neverHere = true;
        presence_.Away(p, Clock::now() + hold);
      }
    }
    rit = rooms_.emplace(room.id, std::move(room)).first;
    connections_.Metrics().RoomFormed(rooms_.size());
    if (rit->second.referee) Judge(rit->second);
  }
  Room& room = rit->second;
  if (std::find(room.players.begin(), room.players.end(), playerId) == room.players.end() ||
      RoomOf(playerId) != room.id)
    return Refuse(connId, rid, "the player has left the room");
  bool fresh = false;
  Player& p = presence_.Enter(playerId, ticket.displayNames[seat], "", &fresh);
  if (p.connId != 0 && p.connId != connId) {
    // Its game came back on a new link before this relay saw the old one go.
    if (Connection* old = connections_.Find(p.connId)) {
      old->playerId.clear();
      connections_.Refuse(p.connId, w::ErrorKind::NotSignedIn, "joined on another connection");
    }
    p.stalled = true;
  }
  const bool wasAway = !fresh && !p.neverHere && (p.connId == 0 || p.stalled);
  const bool firstHere = p.neverHere;
  p.neverHere = false;
  p.stalled = false;
  p.connId = connId;
  c->playerId = playerId;
  connections_.Send(connId, rid, w::RoomJoined{room.id, Relayed(playerId)});
  if (wasAway) connections_.Metrics().Resumed(true);
  Resend(p, received);
  presence_.DeliverHeld(p);
  presence_.Returned(p, wasAway);
  // A room that lived elsewhere before (its duel under way): while the other game has not found
  // this relay yet, this one's duel waits for it as for a dropped opponent, and hears when it
  // is back. Games that have just met join within moments of each other and are told nothing.
  if (MillisSince(room.formedAt) < kQuietJoinMs) return;
  const std::string& otherId = ticket.playerIds[1 - seat];
  const Player* other = presence_.Find(otherId);
  if (!other || RoomOf(otherId) != room.id) return;
  if (other->connId == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(other->graceUntil - Clock::now());
    connections_.Send(connId, 0, w::PeerAway{otherId, static_cast<uint32_t>(std::max<int64_t>(0, left.count()))});
  } else if (firstHere) {
    TellOthers(p, w::PeerBack{p.id});
  }
}

}  // namespace twang::services

/*
 * Keeps one Player record per signed-in account and routes messages by its connId: straight to the
 * connection when it is set, into the held queue when it is 0. A record is made by Enter, may pass
 * between online and away many times, and ends in Forget, which runs the hooks before erasing it.
 * Pointers and references to a Player stay valid while other players come and go, but not past
 * Forget for that player.
 */
#include "server/services/accounts/presence.h"

#include <algorithm>

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Reliable packets kept for a player while it is away (a duel sends a few a second).
constexpr size_t kMaxHeldPackets = 256;

}  // namespace

Player* Presence::Find(const std::string& playerId) {
  auto it = players_.find(playerId);
  return it == players_.end() ? nullptr : &it->second;
}

Player* Presence::SignedIn(uint64_t connId, const Connection& c, uint32_t requestId) {
  Player* p = c.playerId.empty() ? nullptr : Find(c.playerId);
  if (!p) connections_.Send(connId, requestId, w::Error{w::ErrorKind::NotSignedIn, "sign in first"});
  return p;
}

Player* Presence::OnlineByNameKey(const std::string& nameKey, const std::string& except) {
  Player* found = nullptr;
  for (auto& [id, p] : players_)
    if (p.nameKey == nameKey && p.connId != 0 && id != except) found = &p;
  return found;
}

// An existing record is returned as it is, names included. The caller sets connId afterwards, so
// the online hook runs before the new connection is recorded.
Player& Presence::Enter(const std::string& playerId, const std::string& displayName,
                        const std::string& nameKey, bool* fresh) {
  auto [it, made] = players_.try_emplace(playerId);
  if (made) {
    it->second.id = playerId;
    it->second.displayName = displayName;
    it->second.nameKey = nameKey;
  }
  *fresh = made;
  if (online_) online_(it->second, true);
  return it->second;
}

void Presence::Away(Player& p, Clock::time_point graceUntil) {
  p.connId = 0;
  p.graceUntil = graceUntil;
}

void Presence::Leave(Player& p) {
  if (leaving_) leaving_(p);
}

void Presence::Forget(const std::string& playerId) {
  auto it = players_.find(playerId);
  if (it == players_.end()) return;
  // The hooks get the record while it is still in the map. They must not forget this same player,
  // as the iterator is used again for the erase.
  Leave(it->second);
  if (online_) online_(it->second, false);
  players_.erase(it);
}

void Presence::ForgetExpired(Clock::time_point now) {
  // Ids are collected first because Forget erases from players_, which would invalidate the
  // iterator of a loop still running over it.
  std::vector<std::string> gone;
  for (const auto& [id, p] : players_)
    if (p.connId == 0 && p.graceUntil <= now) gone.push_back(id);
  for (const auto& id : gone) Forget(id);
}

// An unknown player still gets its id back, with an empty name.
w::PlayerInfo Presence::InfoOf(const std::string& playerId) const {
  auto it = players_.find(playerId);
  return {playerId, it != players_.end() ? it->second.displayName : std::string()};
}

void Presence::SendTo(const std::string& playerId, const w::ServerMessage& m, uint32_t requestId,
                      bool reliable) {
  Player* p = Find(playerId);
  if (!p) return;
  if (p->connId != 0) return connections_.Send(p->connId, requestId, m, reliable);
  // Once 256 packets are held, later ones are dropped and the earliest stay.
  if (!reliable || p->held.size() >= kMaxHeldPackets) return;
  p->held.push_back(w::WriteServerPacket(requestId, m));
}

// connId must be set to the new connection before this is called, since the packets go to whatever
// it holds.
void Presence::DeliverHeld(Player& p) {
  for (const auto& bytes : p.held) connections_.SendPacket(p.connId, bytes);
  p.held.clear();
}

void Presence::OnListOnline(uint64_t connId, const Connection& c, uint32_t requestId) {
  Player* me = SignedIn(connId, c, requestId);
  if (!me) return;
  w::OnlinePlayers list;
  for (const auto& [id, p] : players_)
    if (p.connId != 0 && id != me->id) list.players.push_back({id, p.displayName});
  // Sorted before the cut, so a long list keeps the first names in order and not a random part of
  // the hash map. The order is by bytes: "Zed" comes before "ann".
  std::sort(list.players.begin(), list.players.end(),
            [](const auto& a, const auto& b) { return a.displayName < b.displayName; });
  if (list.players.size() > w::kMaxListItems) list.players.resize(w::kMaxListItems);
  connections_.Send(connId, requestId, list);
}

}  // namespace twang::services

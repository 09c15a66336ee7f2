// The stored requests of a signed-in player: saved games (open, read, commit, delete), event
// counters, achievements and the top list. Each checks its input on the network thread and
// does its store work on a worker. Network thread only.
#pragma once

#include <cstdint>

#include "protocol/services_wire.h"
#include "server/services/connections/connections.h"
#include "server/services/accounts/presence.h"
#include "server/services/services_settings.h"
#include "server/services/services_store.h"
#include "server/services/accounts/sessions.h"

namespace twang::services {

class Records {
 public:
  Records(const ServicesSettings& settings, ServicesStore& store, Connections& connections,
          Presence& presence, LogLine log)
      : settings_(settings),
        store_(store),
        connections_(connections),
        presence_(presence),
        log_(std::move(log)) {}

  void OnOpen(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::OpenSavedGame& m);
  void OnRead(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::ReadSavedGame& m);
  void OnCommit(uint64_t connId, Connection& c, uint32_t rid,
                const protocol::wire::CommitSavedGame& m);
  void OnDelete(uint64_t connId, Connection& c, uint32_t rid,
                const protocol::wire::DeleteSavedGame& m);
  void OnIncrement(uint64_t connId, Connection& c, uint32_t rid,
                   const protocol::wire::IncrementEvent& m);
  void OnAchievements(uint64_t connId, Connection& c, uint32_t rid);
  void OnTopList(uint64_t connId, Connection& c, uint32_t rid);
  // A part of the log of one of the asker's own ranked matches with a result; another's, or one
  // whose record is gone, is NotFound alike.
  void OnFetchRankedLog(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::FetchRankedLog& m);

 private:
  // The player, when signed in and the saved game's name is well formed; else answered.
  Player* SavedGameRequester(uint64_t connId, const Connection& c, uint32_t rid,
                             const std::string& name);

  const ServicesSettings& settings_;
  ServicesStore& store_;
  Connections& connections_;
  Presence& presence_;
  LogLine log_;
};

}  // namespace twang::services

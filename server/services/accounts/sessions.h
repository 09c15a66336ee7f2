// Sign-in, resumption and sign-out: the account found or made (its password hashed on a
// worker), the session started in the store and bound to the connection, and the limits on
// failed attempts by name and address and by address, and on new accounts by address. Network
// thread only; the store is called from the workers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/services_wire.h"
#include "server/moderation/moderation_store.h"
#include "protocol/signed_statement.h"
#include "server/services/connections/connections.h"
#include "server/services/accounts/presence.h"
#include "server/services/services_settings.h"
#include "server/services/services_store.h"

namespace twang::services {

using LogLine = std::function<void(std::string_view)>;

// What a sign-in needs of the rooms.
class SeatsOfPlayers {
 public:
  virtual ~SeatsOfPlayers() = default;
  // The id of the player's room; empty when it is in none.
  virtual std::string RoomOf(const std::string& playerId) const = 0;
  // The last of the player's numbered room messages relayed (0: none).
  virtual uint32_t Relayed(const std::string& playerId) const = 0;
  // Sends the player again its room's numbered messages after `received`.
  virtual void Resend(const Player& p, uint32_t received) = 0;
};

class Sessions {
 public:
  Sessions(const ServicesSettings& settings, const protocol::KeyPair& keys, ServicesStore& store,
           Connections& connections, Presence& presence, LogLine log)
      : settings_(settings),
        keys_(keys),
        store_(store),
        connections_(connections),
        presence_(presence),
        log_(std::move(log)) {}

  // The rooms as a sign-in sees them: which room the player is still part of, and what a
  // resume brings back of its traffic. Null: none.
  void SetRooms(SeatsOfPlayers* rooms) { rooms_ = rooms; }
  // The operators' sign-in bans, read at each sign-in and resume and every second (on the
  // workers); null: none.
  // Lives as long as this.
  void SetBans(moderation::ModerationStore* bans) { bans_ = bans; }

  void OnSignIn(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::SignIn& m);
  void OnResume(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::Resume& m);
  void OnSignOut(uint64_t connId, Connection& c, uint32_t rid);
  // The game kept the token it was last given: the one before is retired.
  void OnKeepSession(uint64_t connId, Connection& c, uint32_t rid);
  void OnRenewIdentity(uint64_t connId, Connection& c, uint32_t rid);
  // Forgets failure counts older than the window, every few seconds.
  void Sweep(Clock::time_point now);
  // Reads the sign-in bans in force again every second (on a worker): a banned player still
  // signed in here, or away within its grace, is signed out with the ban's refusal and leaves
  // its queue, invitation and room, as a drop past its grace would take it out.
  void WatchBans(Clock::time_point now);

 private:
  // Failed attempts within a window.
  struct FailureWindow {
    int count = 0;
    Clock::time_point start;
  };
  struct SignInOutcome {
    std::optional<Account> account;
    bool created = false;
    std::string token;
    protocol::wire::RefusalKind refusal = protocol::wire::RefusalKind::ServerError;
    std::string text;
    int64_t bannedUntil = 0;
  };

  bool Limited(FailureWindow& f, int cap, Clock::time_point now) const;
  bool SignInLimited(const std::string& nameKey, uint32_t ip, Clock::time_point now);
  void RecordFailure(const std::string& nameKey, uint32_t ip);
  // On a worker: when the player's sign-in ban ends, 0 when none holds, -1 when it could not
  // be read.
  int64_t BannedUntil(const std::string& playerId) const;
  SignInOutcome SignInWork(const std::string& name, const std::string& key,
                           const std::string& password, protocol::wire::SignInMode mode,
                           bool mayCreate);
  // roomReceived: a resume's last room message received; none for a password sign-in.
  void Attach(uint64_t connId, uint32_t rid, const Account& account, const std::string& family,
              const std::string& tokenHash, const std::string& token, bool byPassword,
              std::optional<uint32_t> roomReceived = std::nullopt);
  // A retired token came back: its session is gone from the store; the connection still on it
  // is signed out.
  void Revoked(const std::string& playerId, const std::string& family);
  // Ends the player's place here: its connection is told of the ban and signed out.
  void EndBanned(const std::string& playerId, int64_t until);
  // A fresh identity statement of the player, with its expiry.
  protocol::wire::IdentityRenewed IdentityOf(const std::string& playerId,
                                             const std::string& displayName) const;

  const ServicesSettings& settings_;
  const protocol::KeyPair& keys_;
  ServicesStore& store_;
  Connections& connections_;
  Presence& presence_;
  LogLine log_;
  SeatsOfPlayers* rooms_ = nullptr;
  moderation::ModerationStore* bans_ = nullptr;
  std::map<std::pair<std::string, uint32_t>, FailureWindow> failuresByName_;  // name and address
  std::unordered_map<uint32_t, FailureWindow> failuresByIp_;
  std::unordered_map<uint32_t, FailureWindow> accountsByIp_;  // accounts made, by address
  Clock::time_point lastSweep_ = Clock::now();
  Clock::time_point lastBanRead_;
  bool readingBans_ = false;
  bool banReadFailing_ = false;
};

}  // namespace twang::services

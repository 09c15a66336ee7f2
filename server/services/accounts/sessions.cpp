/*
 * Signs players in by password or session token, renews and ends their sessions, and signs out
 * those who are banned. A request is checked against its connection and the failure counters
 * first; store and password work then runs in a job, which returns a closure that updates
 * presence, connections and counters. Jobs carry the connection's id and copies of what they need,
 * because the connection may be gone when they end. Both ways in meet in Attach, which looks the
 * connection up again. The store gets token hashes, and a session's successive tokens share one
 * family, by which they are revoked or deleted together.
 */
#include "server/services/accounts/sessions.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "protocol/player_id.h"
#include "server/moderation/moderation_admin.h"
#include "server/services/accounts/accounts.h"

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Wall-clock seconds, for times that are stored or sent out: session and identity expiry and the
// ends of bans. The counters' windows run on Clock instead.
int64_t UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

w::SignInRefused BanRefusal(int64_t until) {
  return {w::RefusalKind::Banned,
          "the account may not sign in until " + moderation::FormatUtc(until), until};
}

}  // namespace

// Tells whether the window's count has reached the cap, and restarts a window that has run out.
// With a cap of 5, five counted events still got through and the sixth attempt is refused.
bool Sessions::Limited(FailureWindow& f, int cap, Clock::time_point now) const {
  // The window is fixed, not sliding: all its events lapse together once its length has passed
  // since start.
  if (now - f.start > std::chrono::seconds(settings_.limits.signInWindowSeconds)) f = {0, now};
  return f.count >= cap;
}

// A name's failures count per address: failures from elsewhere never refuse an address that
// has none of its own, so no one can lock an owner out by guessing from other machines.
bool Sessions::SignInLimited(const std::string& nameKey, uint32_t ip, Clock::time_point now) {
  // operator[] makes an entry for an address or name not met before; Sweep removes it after its
  // window.
  bool byIp = Limited(failuresByIp_[ip], settings_.limits.failedSignInsPerAddress, now);
  bool byName = !nameKey.empty() && Limited(failuresByName_[{nameKey, ip}],
                                            settings_.limits.failedSignInsPerName, now);
  return byIp || byName;
}

void Sessions::RecordFailure(const std::string& nameKey, uint32_t ip) {
  auto now = Clock::now();
  auto bump = [&](FailureWindow& f) {
    // The window runs from the first failure, not from an earlier check that merely created the
    // entry.
    if (f.count == 0) f.start = now;
    ++f.count;
  };
  bump(failuresByIp_[ip]);
  if (!nameKey.empty()) bump(failuresByName_[{nameKey, ip}]);
}

void Sessions::Sweep(Clock::time_point now) {
  // Runs at most once in ten seconds, as it walks all three maps. Dropping an entry past its
  // window changes no answer, since Limited would have reset it anyway.
  if (now - lastSweep_ <= std::chrono::seconds(10)) return;
  lastSweep_ = now;
  const auto window = std::chrono::seconds(settings_.limits.signInWindowSeconds);
  auto old = [&](const auto& kv) { return now - kv.second.start > window; };
  std::erase_if(failuresByName_, old);
  std::erase_if(failuresByIp_, old);
  std::erase_if(accountsByIp_, old);
}

void Sessions::WatchBans(Clock::time_point now) {
  // One read at a time: readingBans_ stays set until the closure below has run, so a slow store
  // does not pile up reads. The interval counts from the start of a read, whether or not it
  // succeeds.
  if (!bans_ || readingBans_ || now - lastBanRead_ < moderation::kReadEvery) return;
  readingBans_ = true;
  lastBanRead_ = now;
  connections_.BackgroundWork([this]() -> Finish {
    // Filled on the worker and applied in the closure, because presence and connections belong to
    // the network thread. It stays empty when the read fails, so a store failure signs nobody out.
    std::vector<std::pair<std::string, int64_t>> banned;
    auto measures = bans_->InForce(UnixNow());
    std::string failure = measures ? std::string() : measures.error().message;
    if (measures)
      for (const auto& m : *measures)
        if (m.kind == moderation::kSignInBan) banned.emplace_back(m.player, m.endsAt);
    return [this, banned = std::move(banned), failure = std::move(failure)] {
      readingBans_ = false;
      // Said once when reading starts failing, and once when it works again.
      if (failure.empty() != !banReadFailing_)
        log_(failure.empty() ? std::string("sign-in bans are read again")
                             : "sign-in bans could not be read: " + failure);
      // Updated after the comparison above, which is true only when this read's outcome differs
      // from the last one's: the first failure is logged, a second in a row is not.
      banReadFailing_ = !failure.empty();
      for (const auto& [playerId, until] : banned) EndBanned(playerId, until);
    };
  });
}

void Sessions::EndBanned(const std::string& playerId, int64_t until) {
  Player* p = presence_.Find(playerId);
  if (!p) return;
  log_("player " + playerId + " is banned from signing in: signed out");
  // The connection is touched only if it still names this player. Clearing its identity leaves it
  // open but signed out, so it can take a new sign-in.
  if (Connection* c = p->connId != 0 ? connections_.Find(p->connId) : nullptr;
      c && c->playerId == playerId) {
    c->playerId.clear();
    c->tokenHash.clear();
    c->sessionFamily.clear();
    // A relay holds a seat, not a session: the front end tells the game.
    if (settings_.role != ServicesRole::Relay) connections_.Send(p->connId, 0, BanRefusal(until));
  }
  // Last, because it erases the record p points to, and p->connId is needed above.
  presence_.Forget(playerId);
}

void Sessions::OnSignIn(uint64_t connId, Connection& c, uint32_t rid, const w::SignIn& m) {
  auto refuse = [&](w::RefusalKind k, const char* text) {
    connections_.Send(connId, rid, w::SignInRefused{k, text});
  };
  if (!c.playerId.empty()) return refuse(w::RefusalKind::ServerError, "already signed in");
  auto name = CleanDisplayName(m.name);
  if (!name) return refuse(w::RefusalKind::MalformedName, "a name is 3 to 20 visible characters");
  if (m.password.empty() || m.password.size() > kMaxPasswordBytes)
    return refuse(w::RefusalKind::MalformedPassword, "a password is 1 to 256 bytes");
  const std::string key = NameKey(*name);
  // Checked before the job is queued, so a limited address costs no store read and no password
  // hashing.
  if (SignInLimited(key, c.ip, Clock::now()))
    return refuse(w::RefusalKind::RateLimited, "too many failed sign-ins; try again later");
  const uint32_t ip = c.ip;
  // Decided here because the counters are not touched on the worker; the job gets the answer as a
  // plain bool. Existing accounts are unaffected by it.
  const bool mayCreate =
      !Limited(accountsByIp_[ip], settings_.limits.newAccountsPerAddress, Clock::now());
  connections_.Enqueue(connId, [this, connId, rid, ip, name = *name, key, password = m.password,
                                mayCreate, mode = m.mode]() -> Finish {
    SignInOutcome out = SignInWork(name, key, password, mode, mayCreate);
    return [this, connId, rid, ip, key, out = std::move(out)] {
      // Counted even when the sign-in fails after the account was made, for example because its
      // session could not be stored.
      if (out.created) {
        FailureWindow& made = accountsByIp_[ip];
        if (made.count++ == 0) made.start = Clock::now();
      }
      if (!out.account) {
        // Only answers that depend on the name or password given count as failures. Store errors,
        // bans and the limit on new accounts do not use up the address's attempts.
        if (out.refusal == w::RefusalKind::WrongPassword ||
            out.refusal == w::RefusalKind::NameTaken ||
            out.refusal == w::RefusalKind::NoSuchAccount)
          RecordFailure(key, ip);
        connections_.Send(connId, rid, w::SignInRefused{out.refusal, out.text, out.bannedUntil});
        return;
      }
      const std::string hash = HashSessionToken(out.token);
      // A session begun by password takes its first token's hash as its family, the same value
      // SignInWork stored, so the hash is passed for both.
      Attach(connId, rid, *out.account, hash, hash, out.token, true);
    };
  });
}

// Three kinds of answer: 0 for no ban, a positive time for the ban's end, and -1 when the bans
// could not be read. Callers refuse on -1 as well, so an unreadable ban list lets nobody in.
int64_t Sessions::BannedUntil(const std::string& playerId) const {
  if (!bans_) return 0;
  auto ban = bans_->InForceOn(moderation::kSignInBan, playerId, UnixNow());
  if (!ban) {
    log_("sign-in bans could not be read: " + ban.error().message);
    return -1;
  }
  return *ban ? (*ban)->endsAt : 0;
}

// On a worker: find or create the account, check the password, start a session.
Sessions::SignInOutcome Sessions::SignInWork(const std::string& name, const std::string& key,
                                             const std::string& password, w::SignInMode mode,
                                             bool mayCreate) {
  SignInOutcome out;
  // The second round is for a lost race: if CreateAccount reports a conflict, the lookup now finds
  // the other account and the usual name and password checks apply to it.
  for (int attempt = 0; attempt < 2 && !out.account; ++attempt) {
    auto found = store_.FindAccountByName(key);
    if (!found && found.error().kind != ErrorKind::NotFound) {
      log_(found.error().message);
      out.text = "the server could not read its database";
      return out;
    }
    if (found) {
      // The lookup is by folded key, but the spelling must match exactly: with an account "Anna",
      // signing in as "anna" is refused as taken, before the password is looked at.
      if (mode == w::SignInMode::NewAccount || found->displayName != name) {
        out.refusal = w::RefusalKind::NameTaken;
        out.text = "the name is taken";
        return out;
      }
      if (!VerifyPassword(password, found->passwordHash)) {
        out.refusal = w::RefusalKind::WrongPassword;
        out.text = "wrong password";
        return out;
      }
      out.account = *found;
      break;
    }
    if (mode == w::SignInMode::Existing) {
      out.refusal = w::RefusalKind::NoSuchAccount;
      out.text = "no account has this name";
      return out;
    }
    if (!mayCreate) {
      out.refusal = w::RefusalKind::TooManyNewAccounts;
      out.text = "too many new accounts from this address; try again later";
      return out;
    }
    auto hash = HashPassword(password, settings_.hashOpsLimit, settings_.hashMemoryKiB);
    if (!hash) {
      out.text = "the server is out of memory";
      return out;
    }
    Account a{NewPlayerId(), name, key, *hash};
    auto created = store_.CreateAccount(a);
    if (created) {
      out.account = a;
      // Stays true if account is reset further down; OnSignIn counts new accounts by it.
      out.created = true;
    } else if (created.error().kind != ErrorKind::Conflict) {
      log_(created.error().message);
      out.text = "the server could not write its database";
      return out;
    }  // else someone took the name meanwhile: look again
  }
  if (!out.account) return out;
  // Asked after the password check, so only someone who knows the password learns of the ban.
  if (const int64_t until = BannedUntil(out.account->playerId); until != 0) {
    out.account.reset();
    // A result of -1 becomes ServerError with bannedUntil 0; a positive one is passed on as the
    // ban's end.
    out.refusal = until > 0 ? w::RefusalKind::Banned : w::RefusalKind::ServerError;
    out.bannedUntil = std::max<int64_t>(until, 0);
    out.text = until > 0 ? BanRefusal(until).text : "the server could not read its database";
    return out;
  }
  out.token = NewSessionToken();
  const std::string hash = HashSessionToken(out.token);
  // The hash stands both as the token's own key and as the family. The lifetime is in seconds: 30
  // days would be 30 * 86400 = 2592000.
  auto put = store_.PutSession({hash, out.account->playerId,
                                UnixNow() + settings_.sessionLifetimeDays * 86400, hash,
                                TokenState::Current});
  if (!put) {
    log_(put.error().message);
    // Without a stored session the token could never be resumed, so the sign-in fails as a whole;
    // an empty account is what marks failure to OnSignIn.
    out.account.reset();
    out.text = "the server could not write its database";
  }
  return out;
}

void Sessions::OnResume(uint64_t connId, Connection& c, uint32_t rid, const w::Resume& m) {
  auto refuse = [&](w::RefusalKind k, const char* text) {
    connections_.Send(connId, rid, w::SignInRefused{k, text});
  };
  if (!c.playerId.empty()) return refuse(w::RefusalKind::ServerError, "already signed in");
  // No name is known yet, so the empty key leaves only the per-address count to apply.
  if (SignInLimited("", c.ip, Clock::now()))
    return refuse(w::RefusalKind::RateLimited, "too many failed sign-ins; try again later");
  // Tokens made by NewSessionToken are 43 characters long, so 128 leaves ample room and keeps
  // oversized input from being hashed and looked up. Such a token counts as a failed attempt.
  if (m.sessionToken.empty() || m.sessionToken.size() > 128) {
    RecordFailure("", c.ip);
    return refuse(w::RefusalKind::UnknownSession, "unknown session");
  }
  const uint32_t ip = c.ip;
  connections_.Enqueue(connId, [this, connId, rid, ip, token = m.sessionToken,
                                received = m.roomReceived]() -> Finish {
    // Each token resumes once: the answer carries the session's next token, offered until the
    // game says it kept it. A retired token presented again means two holders of one session,
    // so the session ends for both (the owner signs in with the password again).
    const std::string hash = HashSessionToken(token);
    // Counted from now, so each successful resume moves the session's end forward by a full
    // lifetime.
    const int64_t expiresAt = UnixNow() + settings_.sessionLifetimeDays * 86400;
    auto session = store_.FindSession(hash);
    // Keeps store trouble apart from a token that does not exist: only the latter counts against
    // the address and is answered as unknown.
    bool failed = !session && session.error().kind != ErrorKind::NotFound;
    bool revoked = false;
    std::optional<Account> account;
    std::string next;
    // A missing or expired session skips the ban lookup; with 0 here it falls through to the
    // unknown-session answer.
    const int64_t bannedUntil =
        session && session->expiresAt > UnixNow() ? BannedUntil(session->playerId) : 0;
    if (bannedUntil < 0) failed = true;
    if (session && session->expiresAt > UnixNow() && bannedUntil == 0) {
      if (session->state == TokenState::Retired) {
        auto deleted = store_.DeleteSessionFamily(session->family);
        // NotFound means the family is already gone, which is the result wanted.
        failed = !deleted && deleted.error().kind != ErrorKind::NotFound;
        revoked = true;
      } else {
        // An offered token presented: the game kept it, and its word of that was lost.
        Status kept = session->state == TokenState::Offered
                          ? store_.KeepSessionToken(session->family, hash, expiresAt)
                          : Status(Ok{});
        // Each step hands its error to the next: a failed keep becomes a failed lookup, then a
        // failed offer. So the check of offered below covers all three, and account is set only
        // when all succeeded.
        auto found = kept ? store_.FindAccountById(session->playerId) : Result<Account>(kept.error());
        next = NewSessionToken();
        Status offered = found ? store_.OfferSessionToken({HashSessionToken(next),
                                                           session->playerId, expiresAt,
                                                           session->family,
                                                           TokenState::Offered})
                               : Status(found.error());
        if (offered) account = *found;
        else failed = offered.error().kind != ErrorKind::NotFound;
      }
    }
    // Plain copies for the closure; both are empty when no session was found.
    const std::string family = session ? session->family : std::string();
    const std::string playerId = session ? session->playerId : std::string();
    return [this, connId, rid, ip, family, playerId, next, account, failed, revoked,
            received, bannedUntil] {
      // Done before the answer, so that a connection still using the revoked session is signed out
      // too. account is empty in this case, and the refusal below follows.
      if (revoked) {
        log_("a retired session token was presented again: the session is revoked");
        Revoked(playerId, family);
      }
      if (bannedUntil > 0) return connections_.Send(connId, rid, BanRefusal(bannedUntil));
      if (!account) {
        if (!failed) RecordFailure("", ip);
        connections_.Send(connId, rid,
                          w::SignInRefused{failed ? w::RefusalKind::ServerError
                                                  : w::RefusalKind::UnknownSession,
                                           failed    ? "the server could not read its database"
                                           : revoked ? "session revoked; sign in with the password"
                                                     : "unknown session"});
        return;
      }
      // The family stays while the token changes: the connection now holds the offered token's
      // hash, which OnKeepSession later confirms.
      Attach(connId, rid, *account, family, HashSessionToken(next), next, false, received);
    };
  });
}

void Sessions::Revoked(const std::string& playerId, const std::string& family) {
  Player* p = presence_.Find(playerId);
  if (!p || p->connId == 0) return;
  Connection* live = connections_.Find(p->connId);
  // Only a connection of the revoked session is signed out. If the player has since signed in by
  // password, that session has another family and goes on.
  if (!live || live->sessionFamily != family) return;
  // Copied because Forget erases the record p points to, and the message is sent after it.
  const uint64_t liveId = p->connId;
  presence_.Forget(playerId);
  live->playerId.clear();
  live->tokenHash.clear();
  live->sessionFamily.clear();
  connections_.Send(liveId, 0, w::Error{w::ErrorKind::SessionRevoked,
                                        "session revoked; sign in with the password"});
}

w::IdentityRenewed Sessions::IdentityOf(const std::string& playerId,
                                        const std::string& displayName) const {
  w::IdentityRenewed out;
  // The same expiry goes into the signed token and beside it, so the two cannot disagree.
  out.identityExpiresAt = UnixNow() + settings_.identityLifetimeSeconds;
  out.identityToken = protocol::SignIdentity(
      {protocol::WebIdOf(playerId), displayName, out.identityExpiresAt}, keys_.secretKey);
  return out;
}

// Binds a connection to a signed-in player. A player that is online elsewhere moves to this
// connection only by its password: a token never pushes a connected owner off (its holder is
// told to try again once that connection is gone).
void Sessions::Attach(uint64_t connId, uint32_t rid, const Account& account,
                      const std::string& family, const std::string& tokenHash,
                      const std::string& token, bool byPassword,
                      std::optional<uint32_t> roomReceived) {
  // The connection may have closed while the job ran; then there is nobody to answer and presence
  // is left alone.
  Connection* c = connections_.Find(connId);
  if (!c || c->closing) return;
  // OnSignIn and OnResume checked this before queueing, but another request on the same connection
  // may have finished since.
  if (!c->playerId.empty()) {
    connections_.Send(connId, rid,
                      w::SignInRefused{w::RefusalKind::ServerError, "already signed in"});
    return;
  }
  bool fresh = false;
  Player& p = presence_.Enter(account.playerId, account.displayName, account.nameKey, &fresh);
  if (!fresh && p.connId != 0 && p.connId != connId) {
    if (Connection* old = connections_.Find(p.connId)) {
      if (!byPassword) {
        connections_.Send(connId, rid, w::SignInRefused{w::RefusalKind::SessionInUse,
                                                        "the session is in use elsewhere"});
        return;
      }
      // Cleared first, so the old connection no longer names this player when Refuse runs. The
      // record itself is kept and moves to the new connection with its room and other places.
      old->playerId.clear();
      connections_.Refuse(p.connId, w::ErrorKind::NotSignedIn, "signed in elsewhere");
    }
  }
  // Read before the next two lines overwrite what it depends on. A stalled player counts as away
  // although its old connId is still set.
  const bool wasAway = !fresh && (p.connId == 0 || p.stalled);
  p.stalled = false;
  p.connId = connId;
  c->playerId = account.playerId;
  c->tokenHash = tokenHash;
  c->sessionFamily = family;
  w::SignedIn answer;
  answer.player = {p.id, p.displayName};
  answer.sessionToken = token;
  w::IdentityRenewed identity = IdentityOf(p.id, p.displayName);
  answer.identityExpiresAt = identity.identityExpiresAt;
  answer.identityToken = std::move(identity.identityToken);
  if (rooms_) {
    answer.roomId = rooms_->RoomOf(p.id);
    answer.roomRelayed = rooms_->Relayed(p.id);
  }
  // The grace plus the peer timeout, with milliseconds rounded up to whole seconds: 60 s and 5001
  // ms give 60 + (5001 + 999) / 1000 = 66. Negative settings count as 0.
  answer.holdSeconds = static_cast<uint32_t>(std::max(0, settings_.graceSeconds) +
                                             (std::max(0, settings_.peerTimeoutMs) + 999) / 1000);
  // Sent ahead of the resent and held packets, so the game has its sign-in answer before any of
  // them.
  connections_.Send(connId, rid, answer);
  if (!byPassword) connections_.Metrics().Resumed(!answer.roomId.empty());
  // What the dropped link lost comes first; the held copies of it that follow are applied once.
  if (rooms_ && roomReceived) rooms_->Resend(p, *roomReceived);
  // Relies on p.connId having been set above.
  presence_.DeliverHeld(p);
  presence_.Returned(p, wasAway);
}

void Sessions::OnKeepSession(uint64_t connId, Connection& c, uint32_t rid) {
  // With no session there is nothing to keep, and the request is still answered.
  if (c.playerId.empty()) return connections_.Send(connId, rid, w::Done{});
  const int64_t expiresAt = UnixNow() + settings_.sessionLifetimeDays * 86400;
  // Family and hash are copied now: a sign-out handled before the job runs would clear them on the
  // connection.
  connections_.Enqueue(connId, [this, connId, rid, family = c.sessionFamily, hash = c.tokenHash,
                                expiresAt]() -> Finish {
    // NotFound: the token was current already (a password sign-in's).
    auto kept = store_.KeepSessionToken(family, hash, expiresAt);
    if (!kept && kept.error().kind != ErrorKind::NotFound) log_(kept.error().message);
    // Answered with Done even after a store error. The token then stays offered, and OnResume
    // keeps it when it is next presented.
    return [this, connId, rid] { connections_.Send(connId, rid, w::Done{}); };
  });
}

void Sessions::OnRenewIdentity(uint64_t connId, Connection& c, uint32_t rid) {
  Player* p = presence_.SignedIn(connId, c, rid);
  if (!p) return;
  // Needs no job: the token is signed from the presence record, without the store.
  connections_.Send(connId, rid, IdentityOf(p->id, p->displayName));
}

void Sessions::OnSignOut(uint64_t connId, Connection& c, uint32_t rid) {
  if (c.playerId.empty()) return connections_.Send(connId, rid, w::Done{});
  // Copied before it is cleared, as the job below deletes by it.
  const std::string family = c.sessionFamily;
  // Must come before playerId is cleared, since Forget takes it by reference. The player is gone
  // from presence at once, without waiting for the store.
  presence_.Forget(c.playerId);
  c.playerId.clear();
  c.tokenHash.clear();
  c.sessionFamily.clear();
  connections_.Enqueue(connId, [this, connId, rid, family]() -> Finish {
    // Deletes by family and not by token, so an offered or retired token of this session cannot be
    // resumed afterwards either.
    auto deleted = store_.DeleteSessionFamily(family);
    if (!deleted && deleted.error().kind != ErrorKind::NotFound) log_(deleted.error().message);
    return [this, connId, rid] { connections_.Send(connId, rid, w::Done{}); };
  });
}

}  // namespace twang::services

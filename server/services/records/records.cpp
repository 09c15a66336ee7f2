/*
 * Answers requests about saved games, event counters, achievements, the coin top list and ranked
 * match logs. Each handler first finds the signed-in player and checks what it can without the
 * store, then queues a job. The job makes the store calls and returns a closure that sends the
 * answer under the request's rid, or null when there is nothing to send. Jobs and closures hold
 * copies of the player's id and the request's fields, never the Player pointer or the message
 * reference, since they may outlive the handler call.
 */
#include "server/services/records/records.h"

#include <algorithm>
#include <string_view>

#include "server/services/records/achievements.h"

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Accepts bytes 0x21 to 0x7E, so a space fails too. Bytes from 0x80 fail whether char is signed
// (they are negative) or unsigned (they exceed 0x7F). An empty string passes, so the caller must
// test for that itself.
bool IsPrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// Allows 1 to 100 bytes without control characters. The cast keeps bytes from 0x80 out of the
// control range where char is signed, so UTF-8 names pass; the limit counts bytes, so 50 two-byte
// Cyrillic letters fill it.
bool IsSavedGameName(std::string_view s) {
  return !s.empty() && s.size() <= 100 && std::none_of(s.begin(), s.end(), [](char c) {
           return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
         });
}

}  // namespace

// Shared gate of the four saved game handlers: it returns the player only if signed in and the
// name is acceptable. A bad name is answered here with Error, so on null the caller must return
// without sending a second answer for it.
Player* Records::SavedGameRequester(uint64_t connId, const Connection& c, uint32_t rid,
                                    const std::string& name) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me || IsSavedGameName(name)) return me;
  w::SavedGameAnswer bad;
  bad.result = w::SavedGameResult::Error;
  bad.meta.name = name;
  connections_.Send(connId, rid, bad);
  return nullptr;
}

void Records::OnOpen(uint64_t connId, Connection& c, uint32_t rid, const w::OpenSavedGame& m) {
  Player* me = SavedGameRequester(connId, c, rid, m.name);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
    auto opened = store_.OpenSavedGame(id, name, settings_.limits.maxSavedGames);
    if (!opened) log_(opened.error().message);
    // The result moves into the closure, so it must be logged before this point.
    return [this, connId, rid, opened = std::move(opened)] {
      w::SavedGameAnswer a;
      a.result = opened ? w::SavedGameResult::Success : w::SavedGameResult::Error;
      if (opened) a.meta = opened->meta;
      connections_.Send(connId, rid, a);
    };
  });
}

void Records::OnRead(uint64_t connId, Connection& c, uint32_t rid, const w::ReadSavedGame& m) {
  Player* me = SavedGameRequester(connId, c, rid, m.name);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
    auto read = store_.ReadSavedGame(id, name);
    // A missing game is an ordinary answer to the client, so it is kept apart from store failures
    // and stays out of the log.
    const bool missing = !read && read.error().kind == ErrorKind::NotFound;
    if (!read && !missing) log_(read.error().message);
    return [this, connId, rid, name, missing, read = std::move(read)] {
      w::SavedGameAnswer a;
      a.meta.name = name;
      if (read) {
        a.result = w::SavedGameResult::Success;
        a.meta = read->meta;
        a.data = read->data;
      } else {
        a.result = missing ? w::SavedGameResult::NotFound : w::SavedGameResult::Error;
      }
      connections_.Send(connId, rid, a);
    };
  });
}

void Records::OnCommit(uint64_t connId, Connection& c, uint32_t rid, const w::CommitSavedGame& m) {
  Player* me = SavedGameRequester(connId, c, rid, m.name);
  if (!me) return;
  // Negative or absurdly large play times are turned away before a job is queued.
  if (m.playedSeconds < 0 || m.playedSeconds > 1e12) {
    w::SavedGameAnswer bad;
    bad.meta.name = m.name;
    return connections_.Send(connId, rid, bad);
  }
  // The whole message is copied, data included, because the job needs nearly all its fields.
  connections_.Enqueue(connId, [this, connId, rid, id = me->id, m]() -> Finish {
    auto done = store_.CommitSavedGame(id, m.name, m.baseVersion, m.description, m.playedSeconds,
                                       m.data, settings_.limits.maxSavedGames);
    if (!done) log_(done.error().message);
    return [this, connId, rid, name = m.name, done = std::move(done)] {
      w::SavedGameAnswer a;
      a.meta.name = name;
      a.result = done ? w::SavedGameResult::Success : w::SavedGameResult::Error;
      if (done) {
        // The answer describes what the store now holds, which after a conflict need not be what
        // the client sent.
        a.meta = done->stored.meta;
        a.conflict = done->conflict;
        // The saved bytes go back only when the stored copy won; otherwise the answer leaves data
        // empty, sparing a large reply.
        if (a.conflict == w::ConflictOutcome::KeptStored) a.data = done->stored.data;
      }
      connections_.Send(connId, rid, a);
    };
  });
}

void Records::OnDelete(uint64_t connId, Connection& c, uint32_t rid, const w::DeleteSavedGame& m) {
  Player* me = SavedGameRequester(connId, c, rid, m.name);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
    auto deleted = store_.DeleteSavedGame(id, name);
    const bool missing = !deleted && deleted.error().kind == ErrorKind::NotFound;
    if (!deleted && !missing) log_(deleted.error().message);
    // Only success or failure matters here, so the closure takes a bool instead of the whole
    // status.
    return [this, connId, rid, name, missing, done = bool(deleted)] {
      w::SavedGameAnswer a;
      a.meta.name = name;
      a.result = done      ? w::SavedGameResult::Success
                 : missing ? w::SavedGameResult::NotFound
                           : w::SavedGameResult::Error;
      connections_.Send(connId, rid, a);
    };
  });
}

void Records::OnIncrement(uint64_t connId, Connection& c, uint32_t rid, const w::IncrementEvent& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  // IsPrintableAscii accepts an empty string, hence the separate test. Steps must lie between 1
  // and maxEventSteps, both included.
  if (m.eventId.empty() || m.eventId.size() > w::kMaxEventIdBytes || !IsPrintableAscii(m.eventId) ||
      m.steps == 0 || m.steps > settings_.limits.maxEventSteps)
    return connections_.Send(connId, rid,
                             w::Error{w::ErrorKind::NotFound, "no such event or step count"});
  connections_.Enqueue(connId, [this, id = me->id, m]() -> Finish {
    auto added = store_.AddToCounter(id, m.eventId, m.steps, settings_.limits.maxEventIds);
    if (!added) log_(added.error().message);
    // No closure means no reply: an accepted increment is silent, and a store failure shows only
    // in the log.
    return nullptr;
  });
}

void Records::OnAchievements(uint64_t connId, Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id]() -> Finish {
    auto counters = store_.Counters(id);
    if (!counters) log_(counters.error().message);
    return [this, connId, rid, counters = std::move(counters)] {
      if (!counters)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::ServerError, "database"});
      // The two configured event names choose which counters stand for coins won and coins spent.
      connections_.Send(connId, rid,
                        w::Achievements{AchievementsOver(*counters, settings_.coinsAddedEvent,
                                                         settings_.coinsSpentEvent)});
    };
  });
}

void Records::OnTopList(uint64_t connId, Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id]() -> Finish {
    auto top = store_.TopOfCounter(settings_.coinsAddedEvent, settings_.limits.topListSize);
    // Asked for separately from the top rows, so a player too low for the list still learns their
    // rank.
    auto rank = store_.RankOfCounter(settings_.coinsAddedEvent, id);
    return [this, connId, rid, top = std::move(top), rank] {
      if (!top || !rank)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::ServerError, "database"});
      w::TopList list;
      uint32_t place = 0;
      for (const auto& row : *top)
        list.entries.push_back({++place, {row.playerId, row.displayName}, row.value});
      list.selfRank = *rank;
      connections_.Send(connId, rid, list);
    };
  });
}

void Records::OnFetchRankedLog(uint64_t connId, Connection& c, uint32_t rid,
                               const w::FetchRankedLog& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, rid, id = me->id, roomId = m.roomId,
                                offset = m.offset]() -> Finish {
    auto record = store_.FindMatchRecord(roomId);
    return [this, connId, rid, id, offset, record = std::move(record)] {
      if (!record && record.error().kind != ErrorKind::NotFound)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::ServerError, "database"});
      // Only the two players' own, and only a judged one: the same answer as for no match, so
      // nobody learns of others' rooms.
      if (!record || record->statement.empty() || (record->winnerId != id && record->loserId != id))
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no ranked match of yours"});
      const auto& log = record->log;
      // An offset equal to the size is allowed and gives an empty part. This test also keeps the
      // subtraction below from wrapping round.
      if (offset > log.size())
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotFound, "past the log's end"});
      w::RankedLogPart part;
      part.roomId = record->roomId;
      part.winnerId = record->winnerId;
      part.loserId = record->loserId;
      part.winnerScore = static_cast<uint32_t>(record->winnerScore);
      part.loserScore = static_cast<uint32_t>(record->loserScore);
      part.statement = record->statement;
      part.finishedAt = record->finishedAt;
      // The total lets a client fetch a long log in pieces, asking next for offset plus the bytes
      // received until it reaches the total.
      part.total = static_cast<uint32_t>(log.size());
      part.offset = offset;
      // Room in the packet for the texts beside the data.
      const size_t n = std::min<size_t>(log.size() - offset, w::kMaxDataBytes);
      // Copies the range from offset up to offset + n. For a 10-byte log and offset 8, n is at
      // most 2, so the copy cannot run past the end.
      part.data.assign(log.begin() + offset, log.begin() + static_cast<long>(offset + n));
      connections_.Send(connId, rid, part);
    };
  });
}

}  // namespace twang::services

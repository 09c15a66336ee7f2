/*
 * Copies players, chat and claimed rooms from a SQLite file into a PostgreSQL database whose log
 * is empty, then checks the result. The source is read whole into memory before the target is
 * opened, so an unreadable file leaves the target untouched. LadderOrder turns the stored linked
 * list into a plain sequence, which sets the order of the joins and, through HashOf, lets both
 * sides be compared at the end. Writes go in chunks, and the first error ends the copy without
 * undoing the chunks before it.
 */
#include "server/web/migrate.h"

#include <sqlite3.h>

#include <vector>

#include "server/sqlite_error.h"
#include "server/web/pg_store.h"
#include "server/web/web_service.h"

namespace twang::web {
namespace {

// Rows to a transaction while copying.
constexpr size_t kCopyChunk = 5000;

// Every player id in ladder order, walking the stored list from the top; players the list does
// not reach follow in order of arrival, as the server's start repairs them.
std::vector<const StoredPlayer*> LadderOrder(const StoredLadder& ladder) {
  // Indexed by player number, with null for unused numbers: players 1, 2 and 4 give five slots, of
  // which 0 and 3 are null. The pointers lead into ladder.players, so the ladder must outlive the
  // returned order.
  std::vector<const StoredPlayer*> byNum;
  for (const auto& p : ladder.players) {
    // The number is widened before 1 is added, so the largest 32-bit number does not wrap to size
    // 0.
    if (p.num >= byNum.size()) byNum.resize(static_cast<size_t>(p.num) + 1, nullptr);
    byNum[p.num] = &p;
  }
  std::vector<bool> seen(byNum.size(), false);
  std::vector<const StoredPlayer*> order;
  // The walk ends at 0, at a number without a player, or at one already seen, so a broken or
  // circular list still terminates. With head 3, links 3 to 1 to 0 and player 2 unlinked, it
  // yields 3, 1 and the loop below adds 2.
  for (uint32_t n = ladder.head; n != 0 && n < byNum.size() && byNum[n] && !seen[n];
       n = byNum[n]->next) {
    seen[n] = true;
    order.push_back(byNum[n]);
  }
  for (size_t n = 1; n < byNum.size(); ++n)
    if (byNum[n] && !seen[n]) order.push_back(byNum[n]);
  return order;
}

// Hashes ids in order rather than player numbers, so the comparison does not depend on how either
// database numbers its players.
uint64_t HashOf(const std::vector<const StoredPlayer*>& order) {
  std::vector<std::string> ids;
  ids.reserve(order.size());
  for (const auto* p : order) ids.push_back(p->id);
  return LadderOrderHash(ids);
}

// Reads the chat and claimed rooms of the file, in the order they were written.
Status ReadRest(const std::filesystem::path& file, std::vector<InsertChat>& chat,
                std::vector<ClaimRoom>& rooms) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The message is taken before the close because it belongs to the handle, which SQLite usually
    // provides even when opening fails and which must still be closed.
    Error e = server::SqliteError(db, "open " + file.string() + ": ");
    sqlite3_close(db);
    return e;
  }
  // Copies the column at once, since SQLite's pointer is good only until the statement moves on.
  // NULL becomes an empty string.
  auto text = [](sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  Error failed;
  // Runs one query and hands each row to the callback. Errors are left in failed, since nothing is
  // returned; rows read before an error stay in the caller's vector.
  auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      failed = server::SqliteError(db, "read " + file.string() + ": ");
      return;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
    // Any end other than SQLITE_DONE is an error, so a read that breaks off midway is not taken
    // for a short table.
    if (rc != SQLITE_DONE) failed = server::SqliteError(db, "read " + file.string() + ": ");
    sqlite3_finalize(s);
  };
  each("SELECT room, channel, writer, text, time FROM chat ORDER BY num", [&](sqlite3_stmt* s) {
    chat.push_back(InsertChat{text(s, 0), sqlite3_column_int(s, 1), text(s, 2), text(s, 3),
                              sqlite3_column_int64(s, 4)});
  });
  if (!failed)
    each("SELECT room, winner, loser, time FROM claimed_rooms", [&](sqlite3_stmt* s) {
      rooms.push_back(ClaimRoom{text(s, 0), text(s, 1), text(s, 2), sqlite3_column_int64(s, 3)});
    });
  // Every prepared statement has been finalized by now; sqlite3_close would otherwise refuse and
  // leave the connection open.
  sqlite3_close(db);
  if (failed) return failed;
  return Ok{};
}

}  // namespace

Result<std::string> MigrateToPostgres(const std::filesystem::path& file, const std::string& uri,
                                      const std::function<void(std::string_view)>& log) {
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined gives false here instead of an
  // exception.
  if (!std::filesystem::is_regular_file(file, ec))
    return Error{ErrorKind::NotFound, "no SQLite file " + file.string()};
  auto source = WebStore::Open(file);
  if (!source) return Error{source.error().kind, file.string() + ": " + source.error().message};
  auto stored = (*source)->LoadPlayers();
  if (!stored) return stored.error();
  std::vector<InsertChat> chat;
  std::vector<ClaimRoom> rooms;
  if (auto read = ReadRest(file, chat, rooms); !read) return read.error();
  (*source)->Close();
  // These pointers lead into *stored, which must stay unchanged until the last use of order below.
  const std::vector<const StoredPlayer*> order = LadderOrder(*stored);

  auto target = PgStore::Open(uri, log);
  if (!target) return target.error();
  PgStore& pg = **target;
  if (!pg.WaitConnected(30))
    return Error{ErrorKind::Unavailable, "database " + DescribeDb(uri) + ": " +
                                             pg.LastError().message};
  // Checked before the first write, because joins added to an existing log would mix two ladders.
  auto already = pg.CountRows("web_log");
  if (!already) return already.error();
  if (*already > 0)
    return Error{ErrorKind::Conflict, "database " + DescribeDb(uri) + " already holds a ladder (" +
                                          std::to_string(*already) + " log rows); copy into an "
                                          "empty one"};

  // The players join in ladder order, so the log replays to the same order.
  for (size_t at = 0; at < order.size(); at += kCopyChunk) {
    // A fresh vector each round, as Submit takes it over. 12000 players make chunks of 5000, 5000
    // and 2000. Numbers and links are not sent: a player's place is carried by the order of the
    // joins alone.
    std::vector<WriteOp> ops;
    for (size_t i = at; i < std::min(order.size(), at + kCopyChunk); ++i)
      ops.emplace_back(LogJoin{order[i]->id, order[i]->name, order[i]->avatar});
    // Each chunk is awaited before the next is submitted, so a failure stops the copy at that
    // chunk.
    if (auto done = pg.WaitDurable(pg.Submit(std::move(ops))); !done) return done.error();
  }
  for (size_t at = 0; at < chat.size(); at += kCopyChunk) {
    std::vector<InsertChat> part(chat.begin() + static_cast<long>(at),
                                 chat.begin() + static_cast<long>(std::min(chat.size(), at + kCopyChunk)));
    if (auto done = pg.CopyChat(part); !done) return done.error();
  }
  for (size_t at = 0; at < rooms.size(); at += kCopyChunk) {
    std::vector<ClaimRoom> part(rooms.begin() + static_cast<long>(at),
                                rooms.begin() + static_cast<long>(std::min(rooms.size(), at + kCopyChunk)));
    if (auto done = pg.CopyRooms(part); !done) return done.error();
  }

  // Both sides read back.
  auto copied = pg.LoadPlayers();
  if (!copied) return copied.error();
  // Players read back go through the same LadderOrder walk as the source, so equal hashes compare
  // the order that the links describe on each side.
  const uint64_t before = HashOf(order), after = HashOf(LadderOrder(*copied));
  struct Count {
    const char* what;
    const char* table;
    size_t want;
  };
  // Expected counts come from the vectors read from the file, so rows lost or added on the way
  // show up as a difference.
  for (const Count& c : {Count{"players", "web_players", order.size()},
                         Count{"chat lines", "web_chat", chat.size()},
                         Count{"claimed rooms", "web_rooms", rooms.size()}}) {
    auto got = pg.CountRows(c.table);
    if (!got) return got.error();
    if (static_cast<size_t>(*got) != c.want)
      return Error{ErrorKind::Internal, std::string("copied ") + c.what + ": " +
                                            std::to_string(*got) + " in PostgreSQL, " +
                                            std::to_string(c.want) + " in the file"};
  }
  if (before != after || copied->players.size() != order.size())
    return Error{ErrorKind::Internal, "the ladder's order differs after the copy"};
  pg.Close();
  // Sixteen zero-padded hex digits and the terminator need 17 bytes, so 24 suffice. Printing
  // before alone covers both sides, as a difference has already returned.
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(before));
  return "copied " + std::to_string(order.size()) + " players, " + std::to_string(chat.size()) +
         " chat lines and " + std::to_string(rooms.size()) + " claimed rooms from " +
         file.string() + "; ladder order hash " + hash + " on both sides";
}

}  // namespace twang::web

// The SQLite store's writer: group commit (everything queued during one commit goes into the
// next, and each caller is answered once its own commit is on disk), a failed commit, a full
// disk and the space coming back, and the ladder links that reach the players table through a
// log.
#include "server/web/web_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "tests/support/temp_dir.h"

namespace twang::web {
namespace {

// Holds the writer before it writes one chosen batch, until opened.
class Gate {
 public:
  void Hold(uint64_t batch) {
    std::lock_guard lock(mutex_);
    batch_ = batch;
  }
  void BeforeCommit(uint64_t batch) {
    std::unique_lock lock(mutex_);
    if (batch != batch_) return;
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void WaitUntilHolding() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t batch_ = 0;
  bool entered_ = false, open_ = false;
};

StoredPlayer Player(uint32_t num) {
  return StoredPlayer{num, "p" + std::to_string(num), "Player", 1, 0};
}

class WebStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }
  void TearDown() override {
    gate.Open();  // a writer still held would keep Close from returning
    store.reset();
  }

  void Reopen() {
    store.reset();
    auto opened = WebStore::Open(dir / "web.db");
    ASSERT_TRUE(opened) << opened.error().message;
    store = std::move(*opened);
    store->SetBeforeCommit([this](uint64_t batch) { gate.BeforeCommit(batch); });
  }

  // What another connection finds in the file: committed rows only.
  int64_t Count(const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2((dir / "web.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
  }
  bool OnDisk(uint32_t num) {
    return Count("SELECT count(*) FROM players WHERE num = " + std::to_string(num)) == 1;
  }

  test::TempDir dir;
  Gate gate;
  std::unique_ptr<WebStore> store;
};

TEST_F(WebStoreTest, WritersQueuedDuringACommitShareTheNextAndAreAnsweredOnlyOnceItIsOnDisk) {
  gate.Hold(1);
  const uint64_t first = store->Submit({InsertPlayer{Player(1)}});
  gate.WaitUntilHolding();

  const int writers = 16;
  std::atomic<int> submitted{0}, answered{0};
  std::vector<uint64_t> tickets(writers);
  std::vector<char> durable(writers), onDisk(writers);
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    threads.emplace_back([&, i] {
      const auto num = static_cast<uint32_t>(i + 2);
      tickets[i] = store->Submit({InsertPlayer{Player(num)}});
      ++submitted;
      durable[i] = bool(store->WaitDurable(tickets[i]));
      onDisk[i] = OnDisk(num);
      ++answered;
    });
  }
  while (submitted.load() < writers) std::this_thread::yield();
  // Every writer is queued behind the held commit, and none may be answered yet.
  EXPECT_EQ(answered.load(), 0);
  EXPECT_FALSE(OnDisk(1));
  gate.Open();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(store->WaitDurable(first));

  for (int i = 0; i < writers; ++i) {
    EXPECT_EQ(tickets[i], first + 1) << "writer " << i;
    EXPECT_TRUE(durable[i]) << "writer " << i;
    EXPECT_TRUE(onDisk[i]) << "writer " << i << " was answered before its row was committed";
  }
  WebStore::CommitStats stats = store->Stats();
  EXPECT_EQ(stats.batches, 2u);
  EXPECT_EQ(stats.maxSubmissions, static_cast<uint64_t>(writers));
  EXPECT_EQ(stats.waits, static_cast<uint64_t>(writers + 1));
}

// A commit far slower than the last ones must still be waited out by every writer.
TEST_F(WebStoreTest, ACommitFarSlowerThanTheLastOnesIsStillWaitedForByEveryWriter) {
  uint32_t num = 0;
  uint64_t last = 0;
  for (int i = 0; i < 30; ++i) {
    last = store->Submit({InsertPlayer{Player(++num)}});
    ASSERT_TRUE(store->WaitDurable(last));
  }
  gate.Hold(last + 1);
  const uint32_t slowNum = ++num;
  const uint64_t slow = store->Submit({InsertPlayer{Player(slowNum)}});
  ASSERT_EQ(slow, last + 1);
  gate.WaitUntilHolding();
  const int writers = 6;
  std::atomic<int> answered{0};
  std::vector<char> durable(writers), onDisk(writers);
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    // Half wait for the held batch, half for the one filling behind it.
    const uint32_t mine = i % 2 ? ++num : 0;
    const uint64_t ticket = mine ? store->Submit({InsertPlayer{Player(mine)}}) : slow;
    threads.emplace_back([&, i, mine, ticket] {
      durable[i] = bool(store->WaitDurable(ticket));
      onDisk[i] = OnDisk(mine ? mine : slowNum);
      ++answered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // many times the last commits
  EXPECT_EQ(answered.load(), 0);
  gate.Open();
  for (auto& t : threads) t.join();
  for (int i = 0; i < writers; ++i) {
    EXPECT_TRUE(durable[i]) << "writer " << i;
    EXPECT_TRUE(onDisk[i]) << "writer " << i << " was answered before its row was committed";
  }
}

// The WAL is copied into the main file beside the commits and starts over, so a long run of
// commits leaves it the size of a few hundred pages, not of every commit made.
TEST_F(WebStoreTest, TheWalStartsOverDuringALongRunOfCommits) {
  const int commits = 1500;  // a page or more each: about 6 MB of WAL if it never started over
  for (uint32_t n = 1; n <= commits; ++n)
    ASSERT_TRUE(store->WaitDurable(store->Submit({InsertPlayer{Player(n)}})));
  std::error_code ec;
  const auto walBytes = std::filesystem::file_size(dir / "web.db-wal", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_LT(walBytes, 1000u * 4096u);
  Reopen();
  auto loaded = store->LoadPlayers();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->players.size(), static_cast<size_t>(commits));
}

TEST_F(WebStoreTest, AFailedCommitFailsEveryWriterOfItsBatchAndNoEarlierOne) {
  const uint64_t first = store->Submit({InsertPlayer{Player(1)}});
  ASSERT_TRUE(store->WaitDurable(first));
  gate.Hold(first + 1);
  const uint64_t second = store->Submit({InsertPlayer{Player(2)}});
  gate.WaitUntilHolding();
  const uint64_t good = store->Submit({InsertPlayer{Player(3)}});
  StoredPlayer taken = Player(4);
  taken.id = "p1";  // ids are unique: this fails the whole batch
  const uint64_t bad = store->Submit({InsertPlayer{taken}});
  ASSERT_EQ(good, bad);
  ASSERT_EQ(good, second + 1);
  gate.Open();

  // The taken id is a conflict, and every writer of the batch hears so.
  EXPECT_EQ(store->WaitDurable(good).error().kind, ErrorKind::Conflict);
  EXPECT_EQ(store->WaitDurable(bad).error().kind, ErrorKind::Conflict);
  EXPECT_TRUE(store->WaitDurable(second));
  EXPECT_TRUE(store->WaitDurable(first));
  EXPECT_TRUE(store->Failed());
  EXPECT_EQ(store->LastError().kind, ErrorKind::Conflict);
  EXPECT_NE(store->LastError().message, "");
  EXPECT_EQ(store->Submit({InsertPlayer{Player(5)}}), 0u);
  EXPECT_EQ(store->WaitDurable(0).error().kind, ErrorKind::Conflict);

  Reopen();
  auto loaded = store->LoadPlayers();
  ASSERT_TRUE(loaded) << loaded.error().message;
  const std::vector<StoredPlayer>& players = loaded->players;
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].id, "p1");
  EXPECT_EQ(players[1].id, "p2");
}

// Told without a thread held: after the commit and only then, with the batch's failure, and at
// once for a ticket already decided.
TEST_F(WebStoreTest, WhenDurableIsToldAfterItsCommitOrWithItsBatchsFailure) {
  const uint64_t first = store->Submit({InsertPlayer{Player(1)}});
  ASSERT_TRUE(store->WaitDurable(first));
  struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint32_t, Status> byPlayer;  // what each player's writer heard
    std::map<uint32_t, bool> onDisk;      // whether its row was committed when it heard
  } told;
  auto tell = [&](uint32_t num) {
    return [&, num](Status s) {
      const bool committed = OnDisk(num);
      std::lock_guard lock(told.mutex);
      told.byPlayer.emplace(num, s);
      told.onDisk.emplace(num, committed);
      told.changed.notify_all();
    };
  };
  auto heard = [&] {
    std::lock_guard lock(told.mutex);
    return told.byPlayer.size();
  };
  // Already durable: at once, on this thread.
  store->WhenDurable(first, tell(1));
  EXPECT_EQ(heard(), 1u);

  gate.Hold(first + 1);
  const uint64_t held = store->Submit({InsertPlayer{Player(2)}});
  store->WhenDurable(held, tell(2));
  gate.WaitUntilHolding();
  const uint64_t behind = store->Submit({InsertPlayer{Player(3)}});
  store->WhenDurable(behind, tell(3));
  StoredPlayer taken = Player(4);
  taken.id = "p1";  // ids are unique: this fails the batch behind
  EXPECT_EQ(store->Submit({InsertPlayer{taken}}), behind);
  store->WhenDurable(behind, tell(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(heard(), 1u) << "told before the commit";
  gate.Open();
  {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return told.byPlayer.size() == 4; }));
  }
  EXPECT_TRUE(told.byPlayer.at(1));
  EXPECT_TRUE(told.byPlayer.at(2));
  EXPECT_TRUE(told.onDisk.at(2));
  for (uint32_t num : {3u, 4u}) {
    ASSERT_FALSE(told.byPlayer.at(num)) << num;
    EXPECT_EQ(told.byPlayer.at(num).error().kind, ErrorKind::Conflict) << num;
    EXPECT_FALSE(told.onDisk.at(num)) << num;
  }
  // Once failed, a ticket of the failed batch hears so at once.
  store->WhenDurable(behind, tell(5));
  EXPECT_EQ(heard(), 5u);
  EXPECT_FALSE(told.byPlayer.at(5));
}

// Links are random here: the store keeps whatever it is told, in order, across any restart.
TEST_F(WebStoreTest, LadderLinksComeBackAfterEveryRestartWhateverIsStillInTheLog) {
  const uint32_t players = 300;  // several fold ranges
  ASSERT_TRUE(store->SeedPlayers(players));
  std::vector<uint32_t> next(players + 1);
  for (uint32_t n = 1; n <= players; ++n) next[n] = n < players ? n + 1 : 0;
  uint32_t head = 1;

  std::mt19937 rng(7);
  auto pick = [&](uint32_t lo) {
    return std::uniform_int_distribution<uint32_t>(lo, players)(rng);
  };
  int64_t mostLogged = 0;
  for (int round = 0; round < 6; ++round) {
    const int batches = round == 5 ? 0 : 5 + round * 9;  // the last restart follows another
    for (int b = 0; b < batches; ++b) {
      std::vector<WriteOp> ops;
      const int links = static_cast<int>(pick(1) % 12) + 1;
      for (int i = 0; i < links; ++i) {
        const uint32_t num = pick(1), to = pick(0);
        ops.emplace_back(SetNext{num, to});
        next[num] = to;
      }
      if (b % 7 == 3) {
        head = pick(1);
        ops.emplace_back(SetHead{head});
      }
      ASSERT_TRUE(store->WaitDurable(store->Submit(std::move(ops))));
    }
    mostLogged = std::max(mostLogged, Count("SELECT count(*) FROM link_log"));
    Reopen();
    auto loaded = store->LoadPlayers();
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_EQ(loaded->players.size(), players);
    EXPECT_EQ(loaded->head, head) << "round " << round;
    for (const StoredPlayer& p : loaded->players)
      ASSERT_EQ(p.next, next[p.num]) << "round " << round;
  }
  // Restarts happened with links still waiting in the log, not only with everything folded.
  EXPECT_GT(mostLogged, 0);
}

// A store that holds no counted room answers without reading; the first one counted, or one
// found in the file at a restart, is read like any other.
TEST_F(WebStoreTest, CountedRoomsAreFoundFromTheFirstOneAndAfterARestart) {
  auto rooms = [this](const std::string& player) {
    auto got = store->RecentClaims(player, 10);
    EXPECT_TRUE(got) << got.error().message;
    std::vector<std::string> out;
    if (got)
      for (const ClaimRoom& r : *got) out.push_back(r.room);
    return out;
  };
  EXPECT_TRUE(rooms("ann").empty());
  std::vector<WriteOp> ops;
  ops.emplace_back(ClaimRoom{"r1", "ann", "bob", 100});
  ASSERT_TRUE(store->WaitDurable(store->Submit(std::move(ops))));
  EXPECT_EQ(rooms("ann"), std::vector<std::string>{"r1"});
  EXPECT_EQ(rooms("bob"), std::vector<std::string>{"r1"});
  Reopen();
  EXPECT_EQ(rooms("bob"), std::vector<std::string>{"r1"});
  EXPECT_TRUE(rooms("cid").empty());
}

TEST(WebStoreFile, TheFileAndItsSideFilesAreTheOwnersAlone) {
  test::TempDir dir;
  const mode_t before = ::umask(022);  // what would let others read
  auto opened = WebStore::Open(dir / "web.db");
  ::umask(before);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE((*opened)->WaitDurable((*opened)->Submit({InsertPlayer{Player(1)}})));
  for (const char* name : {"web.db", "web.db-wal", "web.db-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// A small file system of its own (tmpfs), unmounted with the test; skipped where mounting is
// not allowed.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // Writes a file until the disk is full.
  void Fill() {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string chunk(16 * 1024, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) &&
           filler.flush()) {
    }
  }
  void Free() { std::filesystem::remove(at_ / "filler"); }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// A real full disk (ENOSPC, not a size limit of the process): writes are refused, Recover fails
// while there is no room and takes writes again once there is.
TEST(WebStoreFullDisk, WritesAreRefusedWhileTheDiskIsFullAndTakenAgainOnceSpaceReturns) {
  test::TempDir dir;
  SmallDisk disk(dir / "disk");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto opened = WebStore::Open(dir / "disk" / "web.db");
  ASSERT_TRUE(opened) << opened.error().message;
  std::unique_ptr<WebStore> store = std::move(*opened);
  ASSERT_TRUE(store->WaitDurable(store->Submit({InsertPlayer{Player(1)}})));

  disk.Fill();
  // Big rows, so the log needs new space at once.
  uint32_t num = 1;
  Status refused = Ok{};
  for (int i = 0; i < 50 && refused; ++i) {
    StoredPlayer p = Player(++num);
    p.name = std::string(60 * 1024, 'n');
    refused = store->WaitDurable(store->Submit({InsertPlayer{p}}));
  }
  ASSERT_FALSE(refused) << "the disk never filled";
  EXPECT_EQ(refused.error().kind, ErrorKind::Unavailable) << refused.error().message;
  EXPECT_TRUE(store->Failed());
  EXPECT_FALSE(store->Recover());
  EXPECT_TRUE(store->Failed());

  disk.Free();
  ASSERT_TRUE(store->Recover()) << store->LastError().message;
  EXPECT_FALSE(store->Failed());
  const uint32_t after = ++num;
  EXPECT_TRUE(store->WaitDurable(store->Submit({InsertPlayer{Player(after)}})));

  store.reset();
  opened = WebStore::Open(dir / "disk" / "web.db");
  ASSERT_TRUE(opened) << opened.error().message;
  auto loaded = (*opened)->LoadPlayers();
  ASSERT_TRUE(loaded) << loaded.error().message;
  std::vector<uint32_t> nums;
  for (const auto& p : loaded->players) nums.push_back(p.num);
  // What was refused never reached the file; the first player and the one after did.
  EXPECT_EQ(nums.front(), 1u);
  EXPECT_EQ(nums.back(), after);
}

}  // namespace
}  // namespace twang::web

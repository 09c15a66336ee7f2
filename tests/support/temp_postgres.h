// A PostgreSQL server of a test's own: a cluster made by initdb in a temporary folder, listening
// only on a Unix socket in that folder, stopped and removed at the end. Run as the postgres user
// when the tests run as root (the server refuses to run as root). Each test takes a database of
// its own from it.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glob.h>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace twang::test {

class TempPostgres {
 public:
  TempPostgres() {
    glob_t found{};
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 &&
        found.gl_pathc > 0)
      bin_ = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    ::globfree(&found);
    if (bin_.empty()) return;
    if (::geteuid() == 0) {
      const passwd* pg = ::getpwnam("postgres");
      if (!pg) throw std::runtime_error("no postgres user to run the test database as");
      if (::chown(dir_.Path().c_str(), pg->pw_uid, pg->pw_gid) != 0)
        throw std::runtime_error("cannot hand the test database's folder to postgres");
      as_ = "runuser -u postgres -- ";
    }
    Run(Bin("initdb") + " -A trust -U postgres -E UTF8 --no-sync -D " + Data() + " >" +
        (dir_ / "initdb.log").string() + " 2>&1");
    Start();
    // Should the test die without its destructor (a crash, a timeout's kill), a watcher stops
    // the server once the test's process is gone.
    Run("(while kill -0 " + std::to_string(::getpid()) + " 2>/dev/null; do sleep 1; done; " +
        Bin("pg_ctl") + " -D " + Data() + " -m immediate stop; rm -rf " + dir_.Path().string() +
        ") >/dev/null 2>&1 </dev/null &");
  }
  ~TempPostgres() {
    if (running_) Run(Bin("pg_ctl") + " -D " + Data() + " -m immediate -w stop >/dev/null 2>&1");
  }
  TempPostgres(const TempPostgres&) = delete;
  TempPostgres& operator=(const TempPostgres&) = delete;

  // False when no PostgreSQL server is installed.
  bool Available() const { return !bin_.empty(); }

  void Start() {
    Run(Bin("pg_ctl") + " -D " + Data() + " -l " + (dir_ / "server.log").string() +
        " -w -o \"-k " + dir_.Path().string() + " -c listen_addresses='' -p 5432\" start" +
        " >/dev/null");
    running_ = true;
  }
  // Fast: sessions are cut, the server stops at once.
  void Stop() {
    Run(Bin("pg_ctl") + " -D " + Data() + " -m fast -w stop >/dev/null");
    running_ = false;
  }

  // A URI of the server's database `name` (made by NewDatabase, or "postgres").
  std::string Uri(const std::string& name = "postgres") const {
    std::string host;
    for (char ch : dir_.Path().string()) host += ch == '/' ? std::string("%2F") : std::string(1, ch);
    return "postgresql:///" + name + "?host=" + host + "&port=5432&user=postgres";
  }
  // Runs a statement of ours (no single quotes in it) on database `name`.
  void RunSql(const std::string& name, const std::string& sql) {
    Run(Psql(name) + " -c '" + sql + "' >/dev/null");
  }
  // Copies database `name` into an empty one of the same name on `to`, as pg_dump and a
  // restore of its output do.
  void CopyTo(const std::string& name, TempPostgres& to) {
    to.Run(to.Psql("postgres") + " -c 'CREATE DATABASE " + name + "' >/dev/null");
    Run(Bin("pg_dump") + " -h " + dir_.Path().string() + " -p 5432 -U postgres -d " + name +
        " | " + to.Psql(name) + " >/dev/null");
  }
  // The rows of one query of the test's own (no outside input) in database `name`, as psql
  // prints them unaligned: a line a row, columns split by '|'.
  std::string Query(const std::string& name, const std::string& sql) const {
    const std::string command = Bin("psql") + " -X -q -A -t -h " + dir_.Path().string() +
                                " -p 5432 -U postgres -d " + name + " -c \"" + sql + "\" 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[512];
      while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
      ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The name of the database of a URI that NewDatabase gave.
  static std::string NameOf(const std::string& uri) {
    const size_t start = uri.find(":///") + 4;
    return uri.substr(start, uri.find('?') - start);
  }

  // A new empty database; its URI.
  std::string NewDatabase() {
    const std::string name = "t" + std::to_string(++databases_);
    Run(Bin("psql") + " -q -h " + dir_.Path().string() + " -p 5432 -U postgres -d postgres -c " +
        "'CREATE DATABASE " + name + "' >/dev/null");
    return Uri(name);
  }

 private:
  std::string Bin(const std::string& tool) const {
    const auto own = bin_ / tool;
    return as_ + (std::filesystem::exists(own) ? own.string() : tool);
  }
  std::string Data() const { return (dir_ / "data").string(); }
  std::string Psql(const std::string& name) const {
    return Bin("psql") + " -q -X -v ON_ERROR_STOP=1 -h " + dir_.Path().string() +
           " -p 5432 -U postgres -d " + name;
  }
  // Only our own paths go into these commands.
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  TempDir dir_;
  std::filesystem::path bin_;
  std::string as_;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace twang::test

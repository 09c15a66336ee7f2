// A program run by a test (a server, a game, a browser), its standard output read line by line
// or to its end; and a shell command run to its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace twang::test {

// A program run with its standard output read line by line; stopped (and waited for) when it
// goes out of scope. args[0] is a path, or a name looked up on PATH. env: set on top of the
// test's own. errFile: where its standard error is appended (made 0600); empty: nowhere.
class Program {
 public:
  explicit Program(std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
                   const std::filesystem::path& errFile = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int err = errFile.empty() ? open("/dev/null", O_WRONLY)
                                      : open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Program() {
    Kill(SIGTERM);
    if (fd_ >= 0) close(fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next whole line, or nullopt when none comes within the time or the program ended.
  std::optional<std::string> ReadLine(std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Everything it writes from now until it closes its standard output (ends) or the time is up.
  std::string ReadToEnd(std::chrono::seconds within) {
    std::string all;
    const auto until = std::chrono::steady_clock::now() + within;
    while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::seconds>(
                           until - std::chrono::steady_clock::now() + std::chrono::milliseconds(999))))
      all += *line + '\n';
    all += std::exchange(buffer_, std::string());
    return all;
  }
  // Waits for the program to end; its exit code, or -1 when it did not end in time.
  int Wait(std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  void Kill(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// What a command gave once it ended.
struct Ran {
  int exitCode = -1;  // -1: killed at the deadline, or could not start
  std::string out;
  std::string err;  // when kept in a file
};

// Runs `args` to its end, killed after `within`: its exit code and standard output, and its
// standard error when errFile is given (appended there; what this run added is read back).
inline Ran RunToEnd(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                    const std::filesystem::path& errFile = {},
                    std::chrono::seconds within = std::chrono::minutes(10)) {
  Ran r;
  std::error_code ec;
  const auto before = errFile.empty() ? 0 : std::filesystem::file_size(errFile, ec);
  {
    Program program(std::move(args), env, errFile);
    const auto until = std::chrono::steady_clock::now() + within;
    r.out = program.ReadToEnd(within);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        until - std::chrono::steady_clock::now() + std::chrono::milliseconds(999));
    r.exitCode = program.Wait(std::max(left, std::chrono::seconds(1)));
    if (r.exitCode == -1) program.Kill(SIGKILL);
  }
  if (!errFile.empty()) {
    std::ifstream in(errFile);
    if (!ec) in.seekg(static_cast<std::streamoff>(before));
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return r;
}

// A shell command line run to its end (its words, quoting and redirections as sh reads them).
inline Ran RunCommand(const std::string& command, const std::filesystem::path& errFile = {}) {
  return RunToEnd({"/bin/sh", "-c", command}, {}, errFile);
}

}  // namespace twang::test

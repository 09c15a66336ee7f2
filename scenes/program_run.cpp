/*
 * Starts a child process with its stderr tied to a pipe, then follows it without waiting. The
 * constructor leaves pid_ at -1 on any failure, which is what Failed() tests. Poll() must be
 * called again and again: it feeds the pipe to Take(), which splits it into lines, and reaps the
 * child once it has ended.
 */
#include "scenes/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

extern char** environ;

namespace twang {

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps its stderr while both original pipe
  // ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  // Nothing else of this game's (its servers' sockets, its databases) goes to the run.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> argvText;
  argvText.push_back("twang");
  argvText.insert(argvText.end(), args.begin(), args.end());
  // Filled only once argvText is complete, because growing that vector could move the strings
  // these pointers point into.
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A path, never a search of PATH, and no shell between.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return;
  }
  pid_ = pid;
  fd_ = pipeFds[0];
  // Without O_NONBLOCK, the read in Poll() would stall the caller until the child wrote something.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  if (Running()) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (fd_ >= 0) close(fd_);
}

void ProgramRun::Take(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    // Progress lines ended by '\r' update last_ alone, so lastFull_ still holds the last line
    // ended by '\n'.
    if (c == '\r' || c == '\n') {
      if (!partial_.empty()) {
        last_ = partial_;
        if (c == '\n') lastFull_ = partial_;
      }
      partial_.clear();
    } else if (partial_.size() < 1000) {
      partial_ += c;
    }
  }
  if (!partial_.empty()) last_ = partial_;
}

void ProgramRun::Poll() {
  if (pid_ <= 0 || exitCode_) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      Take(buf, static_cast<size_t>(n));
      continue;
    }
    break;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // What it wrote last is in the pipe still.
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) Take(buf, static_cast<size_t>(n));
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

std::optional<double> ClipProgressSeconds(const std::string& line) {
  static constexpr std::string_view kHead = "video: ";
  if (line.rfind(kHead, 0) != 0) return std::nullopt;
  const char* begin = line.data() + kHead.size();
  const char* end = line.data() + line.size();
  double seconds = 0;
  auto [p, ec] = std::from_chars(begin, end, seconds);
  // The number must be followed by a space: LastLine() may hold a line cut short, and "video: 1"
  // could be the start of "video: 12.5 s".
  if (ec != std::errc() || p == begin || p == end || *p != ' ') return std::nullopt;
  return seconds;
}

}  // namespace twang

// Another run of this game started from the menu (a replay in its own window, or a clip made off
// screen): the child process, the last line it wrote on stderr, and how it ended. Owned by the
// screen that started it; a run still going when its owner goes is stopped with it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace twang {

class ProgramRun {
 public:
  // Starts the program (this game's own) with args; Failed() says when it could not start.
  ProgramRun(const std::string& program, const std::vector<std::string>& args);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Reads what the run wrote since the last call and whether it has ended; never waits.
  void Poll();
  bool Failed() const { return pid_ <= 0; }
  bool Running() const { return pid_ > 0 && !exitCode_; }
  // The exit code once ended (-1 for a run ended by a signal).
  std::optional<int> ExitCode() const { return exitCode_; }
  // The newest line, or the part of one, written on stderr (carriage returns start a line).
  const std::string& LastLine() const { return last_; }
  // The newest line that ended the run's writing with a full line ("twang: ..." reasons).
  const std::string& LastFullLine() const { return lastFull_; }

 private:
  void Take(const char* data, size_t n);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
  std::string last_;
  std::string lastFull_;
  std::optional<int> exitCode_;
};

// The length a clip's progress line tells ("video: 12.5 s" or "video: 12.5 of 40.0 s (31%)");
// empty for another line.
std::optional<double> ClipProgressSeconds(const std::string& line);

}  // namespace twang

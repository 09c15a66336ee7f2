#include "engine/core/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace twang {
namespace {

// One Write is one line: embedded line breaks would split it in the file.
std::string OneLine(std::string_view line) {
  std::string s(line);
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  s += '\n';
  return s;
}

}  // namespace

FileLog::FileLog(const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dataFolder, ec);
  // Only its owner reads it: lines name players and addresses. A file left readable by others
  // (made by an older build) is narrowed to the owner too.
  const int fd = ::open((dataFolder / "twang.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
  if (fd >= 0) file_ = ::fdopen(fd, "a");
  if (fd >= 0 && !file_) ::close(fd);
  if (!file_) {
    std::string msg = OneLine("log: cannot open " + (dataFolder / "twang.log").string());
    std::fwrite(msg.data(), 1, msg.size(), stderr);
  }
}

FileLog::~FileLog() {
  if (file_) std::fclose(file_);
}

void FileLog::Write(std::string_view line) {
  std::string s = OneLine(line);
  std::lock_guard lock(mutex_);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
  if (file_) {
    std::fwrite(s.data(), 1, s.size(), file_);
    std::fflush(file_);
  }
}

void MemoryLog::Write(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void MemoryLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace twang

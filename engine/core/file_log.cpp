#include "engine/core/file_log.h"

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
  file_ = std::fopen((dataFolder / "twang.log").c_str(), "a");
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

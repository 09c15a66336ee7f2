// The game's log: each line goes to stderr and is appended to "twang.log" in the data folder.
// FileLog keeps the file open for its lifetime; MemoryLog keeps the lines for tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace twang {

class FileLog : public Log {
 public:
  // Creates the data folder if needed. An empty folder, or a file that cannot be opened,
  // leaves the log writing to stderr only.
  explicit FileLog(const std::filesystem::path& dataFolder);
  ~FileLog() override;
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  void Write(std::string_view line) override;
  // True when lines also reach twang.log.
  bool HasFile() const { return file_ != nullptr; }

 private:
  std::mutex mutex_;  // the HTTP worker and the main thread may both report
  std::FILE* file_ = nullptr;
};

class MemoryLog : public Log {
 public:
  void Write(std::string_view line) override;
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace twang

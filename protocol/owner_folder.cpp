#include "protocol/owner_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace twang::protocol {

bool MakeFolderFor(const std::filesystem::path& file, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::absolute(file).parent_path();
  // The missing folders, innermost first; made outermost first with the owner's bits only
  // (mkdir's own mode, so there is no moment when another user could enter).
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "cannot create " + it->string() + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!fs::is_directory(folder, ec)) {
    if (error) *error = folder.string() + " is not a folder";
    return false;
  }
  return true;
}

bool MakeOwnerOnlyFile(const std::filesystem::path& file, std::string* error) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    if (error) *error = "cannot create " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  // Others lose their bits, the owner keeps his (a file kept read-only stays so). Narrowing
  // another's file or a missing side file fails, and that is fine: SQLite then says what it
  // thinks of the file.
  for (const char* side : {"", "-wal", "-shm", "-journal"}) {
    const std::string name = file.string() + side;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
      ::chmod(name.c_str(), st.st_mode & S_IRWXU);
  }
  return true;
}

}  // namespace twang::protocol

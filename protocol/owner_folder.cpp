#include "protocol/owner_folder.h"

#include <sys/stat.h>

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

}  // namespace twang::protocol

// Moving a server from its SQLite file to PostgreSQL: the players in ladder order, chat and
// claimed rooms are copied into an empty database, then both sides are read back and compared
// (row counts and a hash of the whole ladder order). Used by twang-web --migrate-from.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace twang::web {

// A summary of what was copied and checked, or why it was not (a database that already holds a
// ladder is refused: a copy never merges into a live one).
Result<std::string> MigrateToPostgres(const std::filesystem::path& file, const std::string& uri,
                                      const std::function<void(std::string_view)>& log);

}  // namespace twang::web

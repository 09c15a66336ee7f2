// What a PostgreSQL error means to a caller of the servers' storage, as an ErrorKind: from its
// SQLSTATE, the five-character code every server error carries (class in the first two).
#pragma once

#include <string_view>

#include "base/result.h"

namespace twang::server {

// `sqlstate` empty: no answer came (the connection is gone), which is for now.
inline ErrorKind PostgresErrorKind(std::string_view sqlstate) {
  if (sqlstate.size() != 5) return ErrorKind::Unavailable;
  const std::string_view cls = sqlstate.substr(0, 2);
  if (cls == "23") return ErrorKind::Conflict;  // integrity: a unique or foreign key collides
  // A lost or refused connection, a server short of resources or shutting down, a read-only
  // standby after a failover, a serialization failure or deadlock (try again), a system error.
  if (cls == "08" || cls == "53" || cls == "57" || cls == "58" || cls == "40" ||
      sqlstate == "25006" || sqlstate == "55P03")
    return ErrorKind::Unavailable;
  if (cls == "22") return ErrorKind::BadInput;  // data: too long, bad encoding, out of range
  return ErrorKind::Internal;
}

}  // namespace twang::server

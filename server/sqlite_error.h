// What a SQLite result code means to a caller of the servers' storage, as an ErrorKind: whether
// to try again later, report a collision, refuse the input, or log a fault of ours.
#pragma once

#include <sqlite3.h>

#include <string>

#include "base/result.h"

namespace twang::server {

inline ErrorKind SqliteErrorKind(int code) {
  switch (code & 0xff) {  // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
      return ErrorKind::Unavailable;
    case SQLITE_CONSTRAINT:
      return ErrorKind::Conflict;
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return ErrorKind::BadInput;
    default:
      return ErrorKind::Internal;
  }
}

// The connection's last error, its message after `prefix`.
inline Error SqliteError(sqlite3* db, const std::string& prefix) {
  return Error{SqliteErrorKind(sqlite3_extended_errcode(db)), prefix + sqlite3_errmsg(db)};
}

}  // namespace twang::server

// Errors as values for what fails from outside (input, files, the network, a database): a kind
// a caller can switch on and a message for the log. Result<T> holds either a value or an Error.
// Shared by the game, protocol/ and both servers.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace twang {

enum class ErrorKind {
  None,
  Connection,  // no answer: refused, unreachable, cut off
  Timeout,     // no answer in time
  Status,      // an answer, but not a success status
  BadRequest,  // the request could not be sent as asked (bad address, bad header)
  NotFound,    // no such resource, file or key
  BadPath,     // a path that is not a resource path
  BadData,     // there, but it does not read (not JSON, a field of the wrong type, not a database)
  Io,          // the file system refused (folder, permissions, unreadable file)
  ReadOnly,    // may be read but not written
  Database,    // the database answered with an error
  // What a storage backend (or a service behind it) answers, so a caller knows what to do next.
  Unavailable,  // refused for now (busy, locked, disk full, connection lost): try again later
  Conflict,     // the change collides with what is stored (a taken key, a newer version)
  BadInput,     // the request breaks a rule of the data (too long, over a limit, out of range)
  Internal,     // a fault on our side (a corrupt file, a statement that does not prepare)
  Denied,       // the caller may not do this (a missing, forged or expired proof)
};

inline const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None: return "none";
    case ErrorKind::Connection: return "connection";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::Status: return "status";
    case ErrorKind::BadRequest: return "bad request";
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::BadPath: return "bad path";
    case ErrorKind::BadData: return "bad data";
    case ErrorKind::Io: return "io";
    case ErrorKind::ReadOnly: return "read-only";
    case ErrorKind::Database: return "database";
    case ErrorKind::Unavailable: return "unavailable";
    case ErrorKind::Conflict: return "conflict";
    case ErrorKind::BadInput: return "bad input";
    case ErrorKind::Internal: return "internal";
    case ErrorKind::Denied: return "denied";
  }
  return "unknown";
}

struct Error {
  ErrorKind kind = ErrorKind::None;
  std::string message;

  // True when something failed.
  explicit operator bool() const { return kind != ErrorKind::None; }
};

// A value, or the Error that kept it from being made. Reads like std::optional where the value
// is there.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: a value converts implicitly
  Result(Error error) : state_(std::move(error)) {  // NOLINT
    assert(std::get<Error>(state_).kind != ErrorKind::None && "a failed Result needs a kind");
  }
  Result(ErrorKind kind, std::string message) : Result(Error{kind, std::move(message)}) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return Checked(); }
  const T& value() const& { return const_cast<Result*>(this)->Checked(); }
  T&& value() && { return std::move(Checked()); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &value(); }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // The failure; kind None when there is a value.
  const Error& error() const {
    static const Error kNone;
    return has_value() ? kNone : std::get<Error>(state_);
  }

  operator std::optional<T>() const& {  // NOLINT: for code that keeps only the value
    return has_value() ? std::optional<T>(std::get<0>(state_)) : std::nullopt;
  }
  operator std::optional<T>() && {  // NOLINT
    return has_value() ? std::optional<T>(std::move(std::get<0>(state_))) : std::nullopt;
  }

  friend bool operator==(const Result& r, const T& v) { return r.has_value() && *r == v; }

 private:
  T& Checked() {
    assert(has_value() && "Result read without a value");
    return std::get<0>(state_);
  }
  std::variant<T, Error> state_;
};

// The value of a Result that only says it worked: `Status f() { ...; return Ok{}; }`.
struct Ok {
  friend bool operator==(Ok, Ok) { return true; }
};
using Status = Result<Ok>;

}  // namespace twang

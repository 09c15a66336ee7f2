/*
 * Counts what the services do and writes the totals in the Prometheus text format. Refusals are
 * counted in one array for each enum, indexed by the kind's number, and turned into label names
 * only when Text is asked for. Text loads the atomics one by one without a lock, so a scrape does
 * not hold up the threads that count, but its figures are not a snapshot of a single moment.
 */
#include "server/services/metrics/services_metrics.h"

#include <map>

namespace twang::services {

namespace w = protocol::wire;

// These strings become label values, so changing one starts a new time series and breaks queries
// on the old one. A new kind reads as "other" until it gets a case here.
std::string_view ServicesMetrics::ErrorKindName(w::ErrorKind kind) {
  switch (kind) {
    case w::ErrorKind::BadPacket: return "bad_packet";
    case w::ErrorKind::VersionMismatch: return "version_mismatch";
    case w::ErrorKind::NotSignedIn: return "not_signed_in";
    case w::ErrorKind::NotInRoom: return "not_in_room";
    case w::ErrorKind::RateLimited: return "rate_limited";
    case w::ErrorKind::TooLarge: return "too_large";
    case w::ErrorKind::NotFound: return "not_found";
    case w::ErrorKind::ServerError: return "server_error";
    case w::ErrorKind::Busy: return "busy";
    case w::ErrorKind::SessionRevoked: return "session_revoked";
    default: return "other";
  }
}

// The sign_in_ prefix keeps these apart from the error kinds, as both end up under the same label:
// rate_limited and sign_in_rate_limited are separate lines.
std::string_view ServicesMetrics::RefusalKindName(w::RefusalKind kind) {
  switch (kind) {
    case w::RefusalKind::WrongPassword: return "sign_in_wrong_password";
    case w::RefusalKind::NameTaken: return "sign_in_name_taken";
    case w::RefusalKind::MalformedName: return "sign_in_malformed_name";
    case w::RefusalKind::MalformedPassword: return "sign_in_malformed_password";
    case w::RefusalKind::RateLimited: return "sign_in_rate_limited";
    case w::RefusalKind::UnknownSession: return "sign_in_unknown_session";
    case w::RefusalKind::ServerError: return "sign_in_server_error";
    case w::RefusalKind::NoSuchAccount: return "sign_in_no_such_account";
    case w::RefusalKind::TooManyNewAccounts: return "sign_in_too_many_new_accounts";
    case w::RefusalKind::SessionInUse: return "sign_in_session_in_use";
    default: return "sign_in_other";
  }
}

void ServicesMetrics::Refused(w::ErrorKind kind) {
  // The remainder keeps the index inside the array whatever number the kind has; kErrorKinds + 1
  // would count in slot 1. Relaxed order is enough, because an atomic add loses no count and no
  // other data depends on it.
  errors_[static_cast<size_t>(kind) % kErrorKinds].fetch_add(1, std::memory_order_relaxed);
}

void ServicesMetrics::Refused(w::RefusalKind kind) {
  refusals_[static_cast<size_t>(kind) % kRefusalKinds].fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The format wants these two lines once for each metric, ahead of its samples, so call this before
// the first Line of that name.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// With no labels the braces are left out: name "x" and value 5 give "x 5". With the label
// kind="busy" it is x{kind="busy"} 5.
void Line(std::string& out, std::string_view name, std::string_view labels, uint64_t value) {
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(std::to_string(value)).append("\n");
}

// The value is put in as it stands, so it must hold no quote, backslash or newline, which the
// format requires to be escaped.
std::string Label(std::string_view key, std::string_view value) {
  return std::string(key) + "=\"" + std::string(value) + "\"";
}

}  // namespace

std::string ServicesMetrics::Text(std::string_view role) const {
  auto get = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
  std::string out;
  Family(out, "twang_services_up", "gauge", "1 while the process serves; its role as a label.");
  Line(out, "twang_services_up", Label("role", role), 1);
  Family(out, "twang_services_connections", "gauge", "ENet connections open now.");
  Line(out, "twang_services_connections", "", get(connections_));
  Family(out, "twang_services_connections_accepted_total", "counter", "Connections accepted.");
  Line(out, "twang_services_connections_accepted_total", "", get(accepted_));
  Family(out, "twang_services_rooms", "gauge", "Rooms held now.");
  Line(out, "twang_services_rooms", "", get(rooms_));
  Family(out, "twang_services_rooms_formed_total", "counter", "Rooms formed.");
  Line(out, "twang_services_rooms_formed_total", "", get(formed_));
  Family(out, "twang_services_rooms_placed_total", "counter",
         "Rooms a front end formed and placed on a relay.");
  Line(out, "twang_services_rooms_placed_total", "", get(placed_));
  Family(out, "twang_services_relayed_messages_total", "counter",
         "Room messages handed on, one a receiving player.");
  Line(out, "twang_services_relayed_messages_total", "", get(relayedMessages_));
  Family(out, "twang_services_relayed_bytes_total", "counter",
         "Payload bytes of the room messages handed on.");
  Line(out, "twang_services_relayed_bytes_total", "", get(relayedBytes_));
  Family(out, "twang_services_resumes_total", "counter",
         "Sessions taken up again by token, by whether the player's room was still there.");
  // Index 0 counts resumes that found no room and index 1 those that did. Both lines are written
  // even at zero.
  Line(out, "twang_services_resumes_total", Label("room", "no"), get(resumes_[0]));
  Line(out, "twang_services_resumes_total", Label("room", "yes"), get(resumes_[1]));
  Family(out, "twang_services_refusals_total", "counter",
         "Refused requests, connections, sign-ins and packets, by kind.");
  // Kinds this build has no name for share one line.
  std::map<std::string_view, uint64_t> byKind;
  // Kinds with a count of zero are left out, so a line first appears with its first refusal.
  // Adding up by name matters because several slots can read "other", and two samples with the
  // same name and labels would be invalid.
  for (size_t k = 0; k < kErrorKinds; ++k)
    if (const uint64_t n = get(errors_[k])) byKind[ErrorKindName(static_cast<w::ErrorKind>(k))] += n;
  for (size_t k = 0; k < kRefusalKinds; ++k)
    if (const uint64_t n = get(refusals_[k]))
      byKind[RefusalKindName(static_cast<w::RefusalKind>(k))] += n;
  // The map is sorted, so the kinds come out in the same alphabetical order at each scrape.
  for (const auto& [kind, n] : byKind) Line(out, "twang_services_refusals_total", Label("kind", kind), n);
  // Packets over the rate have a counter of their own outside the two enums, and this line is
  // written even at zero.
  Line(out, "twang_services_refusals_total", Label("kind", "packet_over_rate"), get(overRate_));
  Family(out, "twang_services_tickets_refused_total", "counter",
         "Relay tickets refused: forged, expired or for another room.");
  Line(out, "twang_services_tickets_refused_total", "", get(tickets_));
  return out;
}

}  // namespace twang::services

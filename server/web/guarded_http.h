// The HTTP front's connection handling: a few event-loop threads (Boost.Asio) serve every
// connection, and cpp-httplib parses, routes and writes each request once it has arrived whole.
// No client can hold the server:
//   - a request's header and body must arrive within a deadline, whatever the client drips;
//   - a kept-alive connection waits a bounded time for its next request and serves a bounded
//     number of requests;
//   - an answer must be taken by the client within a deadline;
//   - connections are capped in all and per client address (the excess is closed at once);
//   - Stop() ends every connection within a fraction of a second: those waiting for a request
//     are cut, requests being handled finish and get a short time to send their answer;
//   - with a certificate set, every connection speaks TLS (1.2 or later), its handshake held
//     to the request deadline like a request.
// A handler runs on the loop thread that read its request, so it must not wait: one that may
// (for the disk) either is a quick exchange that answers later (Quick) or has its path handled
// on worker threads (HandleOnWorkers). A quick answer given later, on a plain connection with
// nothing else under way, is written by the thread that gives it (the storage's writer, after
// the commit) while the loop keeps the connection's read armed: the loop wakes for the client's
// next request only. One instance per WebServer, from Start() to Stop().
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/web/web_server.h"

namespace twang::web {

// A request of a quick exchange (see GuardedHttpServer::Quick).
struct QuickRequest {
  std::string_view path, body;
  // The values of the headers the exchange names, in that order; empty when a header is absent
  // or given more than once (which copy a proxy keeps is anybody's guess).
  std::vector<std::string> headers;
  const std::string& remoteIp;
};
// The answer to a quick exchange: call it once, at once or later, from any thread.
using QuickReply = std::function<void(int status, std::string body)>;
using QuickHandler = std::function<void(const QuickRequest&, QuickReply)>;
// The answer to a quick GET, given at once: its header lines ("Name: value\r\n" each, besides
// Content-Length and the connection's own) and its body (null: none).
struct QuickPage {
  int status = 200;
  std::string headers;
  std::shared_ptr<const std::string> body;
};
// Fills the answer and returns true, or returns false to leave the request to the routes.
// QuickRequest::path is the request's whole target, its query included.
using QuickGetHandler = std::function<bool(const QuickRequest&, QuickPage&)>;

class GuardedHttpServer : public httplib::Server {
 public:
  // loops: event-loop threads; workers: the most worker threads for HandleOnWorkers paths.
  GuardedHttpServer(const ConnectionLimits& limits, size_t loops, size_t workers);
  ~GuardedHttpServer() override;

  // Before serving: TLS with the certificate chain and private key in these PEM files. False
  // when they do not load or do not match; *error says which and why.
  bool UseTls(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
              std::string* error);
  // Before serving: requests for this path run their handler on a worker thread, where it
  // may wait as long as it takes.
  void HandleOnWorkers(std::string path);
  // Before serving: a POST to exactly this path, in HTTP/1.1 with its body by Content-Length,
  // goes to the handler on the loop thread without cpp-httplib's parsing and routing (other
  // forms of it still go through the routes). The answer is written as cpp-httplib writes
  // one, with this content type; the handler must not wait for it.
  void Quick(std::string path, std::vector<std::string> headers, const char* contentType,
             QuickHandler handler);
  // Before serving: a GET in HTTP/1.1 whose target needs no decoding (no '%' or '+') and which
  // names none of these headers twice goes to the handler on the loop thread without
  // cpp-httplib's parsing, before the routes and the worker paths; the handler must not wait.
  void QuickGet(std::vector<std::string> headers, QuickGetHandler handler);

  // Binds and listens on host:port (0: any free port); the port, or 0 when it cannot.
  uint16_t Bind(const std::string& host, uint16_t port);
  // Starts the loop threads; returns at once.
  void Serve();
  // Cuts every connection that waits for a request, lets the requests being handled finish and
  // send their answers (briefly), and joins the threads. Idempotent.
  void StopAll();

  struct Counts {
    size_t open = 0, refused = 0;
  };
  Counts Connections() const;
  // One line per connection refused for a cap; set before serving, called from a loop thread.
  std::function<void(const std::string&)> onRefused;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The bytes cpp-httplib writes for an answer with a body set by set_content, for the quick
// exchanges. close: the connection ends after it; else the Keep-Alive line.
std::string FormatAnswer(int status, const std::string& body, const char* contentType, bool close,
                         long keepAliveSeconds, size_t keepAliveMax);

}  // namespace twang::web

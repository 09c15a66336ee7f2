#include "server/web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "protocol/list_format.h"
#include "server/web/guarded_http.h"

namespace twang::web {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

// When the request being handled on this thread was routed, for the latency histogram.
thread_local std::chrono::steady_clock::time_point requestStart;

// Set by a handler that has logged its own refusal, so the server's logger does not log it again.
thread_local bool loggedByHandler = false;

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "body too large";
    case 414:
      return "address too long";
    default:
      return "refused by the HTTP layer";
  }
}

// The request in a log line; the path arrives percent-decoded, so it may hold line breaks.
std::string Describe(const httplib::Request& req) {
  return req.method + " " + protocol::CleanText(std::string_view(req.path), 200) + " from " +
         req.remote_addr;
}

// The statements a request carries; a header given more than once counts as absent, since
// which copy a proxy keeps is anybody's guess.
Proofs ProofsOf(const httplib::Request& req) {
  auto one = [&req](const char* name) {
    return req.get_header_value_count(name) == 1 ? req.get_header_value(name) : std::string();
  };
  return Proofs{one(kIdentityHeader), one(kRoomReceiptHeader), one(kMatchResultHeader)};
}

// The picture of house ad n in the folder, if it is a regular file inside it.
std::optional<std::filesystem::path> AdPicture(const std::filesystem::path& dir,
                                               const std::string& n) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  for (const std::string& name : {n + ".png", "ad_" + n + ".png"}) {
    fs::path p = fs::canonical(root / name, ec);
    if (ec) continue;
    // A link may point anywhere: what is served must still lie inside the folder.
    auto rel = p.lexically_relative(root);
    if (rel.empty() || rel.native().starts_with("..") || !fs::is_regular_file(p, ec)) continue;
    return p;
  }
  return std::nullopt;
}

}  // namespace

WebServer::WebServer(WebServerOptions options) : options_(std::move(options)) {}

WebServer::~WebServer() {
  Stop();
}

size_t WebServer::DefaultThreads(const ConnectionLimits& limits) {
  // Every open connection has a thread of its own while it lasts; a few more let a connection
  // over the caps be closed at once.
  return limits.maxConnections + 8;
}

void WebServer::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    std::cerr << "twang-web: " << line << '\n';
  }
}

Result<uint16_t> WebServer::Start() {
  if (started_) return Error{ErrorKind::Internal, "already started"};
  started_ = true;
  const std::string db = options_.dbPath.string();
  auto storage = OpenStorage(db, [this](std::string_view line) { Log(line); });
  auto opened = storage ? WebService::Open(std::move(*storage), options_.keyCodes, options_.limits)
                        : Result<std::unique_ptr<WebService>>(storage.error());
  if (!opened)
    return Error{opened.error().kind, "database " + DescribeDb(db) + ": " + opened.error().message};
  service_ = std::move(*opened);
  if (!service_->StartNote().empty()) Log(service_->StartNote());
  if (options_.servicesPublicKey) {
    service_->RequireStatements(*options_.servicesPublicKey, options_.receiptMaxAgeSeconds);
  }
  // The operators' mutes and bans live in the same database, written by the admin commands.
  service_->UseSanctions(SanctionWatch::Start(
      [db] {
        return moderation::ModerationStore::Open(db, moderation::WebSchema(IsPostgresUri(db)),
                                                 false);
      },
      [this](std::string_view line) { Log(line); }));

  const size_t threads =
      options_.threads ? options_.threads : DefaultThreads(options_.connections);
  ConnectionLimits connections = options_.connections;
  // A connection past the threads would wait for one: it is refused instead.
  connections.maxConnections = std::min(connections.maxConnections, threads);
  http_ = std::make_unique<GuardedHttpServer>(connections);
  if (options_.tlsCert.empty() != options_.tlsKey.empty()) {
    service_->Close();
    return Error{ErrorKind::BadInput, "HTTPS needs both a certificate and its private key"};
  }
  if (std::string error; !options_.tlsCert.empty() &&
                         !http_->UseTls(options_.tlsCert, options_.tlsKey, &error)) {
    service_->Close();
    return Error{ErrorKind::BadInput, error};
  }
  http_->new_task_queue = [threads] { return new GrowingPool(threads); };
  http_->onRefused = [this](const std::string& line) { Log(line); };
  // Without TCP_NODELAY small answers wait for delayed acknowledgements (about 40 ms each).
  http_->set_tcp_nodelay(true);
  // The library's default is SO_REUSEPORT, which lets a second server silently share the port
  // (and a game would then split its traffic between two servers). SO_REUSEADDR only allows a
  // quick restart over old connections.
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http_->set_payload_max_length(options_.limits.maxBodyBytes);
  http_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - requestStart;
    metrics_.Count(req.path, res.status, took.count());
    if (res.status >= 400 && !loggedByHandler)
      Log("refused " + Describe(req) + ": " + std::to_string(res.status) + " " +
          StatusText(res.status));
    loggedByHandler = false;
  });
  Route();

  int port = options_.port == 0 ? http_->bind_to_any_port(options_.host)
                                : (http_->bind_to_port(options_.host, options_.port)
                                       ? static_cast<int>(options_.port)
                                       : -1);
  if (port <= 0) {
    service_->Close();
    return Error{ErrorKind::Unavailable,
                 "cannot listen on " + options_.host + ":" + std::to_string(options_.port)};
  }
  port_ = static_cast<uint16_t>(port);
  http_->DeepenListenQueue();
  listener_ = std::thread([this] { http_->listen_after_bind(); });
  // Stop() must not race the listener's start: it only takes effect once the server runs.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void WebServer::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  if (http_) {
    while (listener_.joinable() && !http_->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->StopAll();
  }
  if (listener_.joinable()) listener_.join();
  // The request threads are done: whatever they queued is committed before the file closes.
  if (service_) {
    service_->Close();
    if (std::string line = service_->CommitSummary(); !line.empty()) Log(line);
  }
}

void WebServer::Route() {
  auto answer = [this](const httplib::Request& req, httplib::Response& res,
                       const std::function<Reply()>& work) {
    Reply r;
    try {
      r = work();
    } catch (const std::exception& e) {
      r = Reply{500, std::string("internal error: ") + e.what()};
    } catch (...) {
      r = Reply{500, "internal error"};
    }
    res.status = r.status;
    if (r.refused()) {
      Log("refused " + Describe(req) + ": " + std::to_string(r.status) + " " + r.body);
      loggedByHandler = true;
    }
    res.set_content(std::move(r.body), kText);
  };
  auto post = [this, answer](const char* path,
                             Reply (WebService::*fn)(std::string_view, const Proofs&)) {
    http_->Post(path, [this, answer, fn](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, [&] { return (service_.get()->*fn)(req.body, ProofsOf(req)); });
    });
  };
  post("/get_TL.php", &WebService::TopList);
  post("/get_TL1.php", &WebService::OwnPosition);
  post("/set_win.php", &WebService::Win);
  post("/report_chat.php", &WebService::ReportChat);
  http_->Post("/get_chat.php", [this, answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&] { return service_->GetChat(req.body); });
  });
  http_->Post("/set_chat.php", [this, answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&] { return service_->PostChat(req.body, req.remote_addr, ProofsOf(req)); });
  });
  http_->Get("/version.txt", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(options_.versionNumber), kText);
  });
  // "twang-web" while every write can be made durable; 503 with the reason once it cannot.
  http_->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    std::string problem = service_->StorageProblem();
    if (!problem.empty()) res.status = 503;
    res.set_content(problem.empty() ? "twang-web" : "twang-web: " + problem, kText);
  });
  http_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_.Text() + service_->Metrics(), "text/plain; version=0.0.4");
  });
  http_->Get(R"(/ads/(\d{1,6})\.png)",
             [this, answer](const httplib::Request& req, httplib::Response& res) {
               std::optional<std::filesystem::path> file;
               if (!options_.adsDir.empty())
                 file = AdPicture(options_.adsDir, req.matches[1].str());
               std::string bytes;
               if (file) {
                 std::ifstream in(*file, std::ios::binary);
                 std::ostringstream all;
                 all << in.rdbuf();
                 if (in) bytes = all.str();
               }
               if (bytes.empty()) {
                 answer(req, res, [] { return Reply{404, "no such advert"}; });
                 return;
               }
               res.set_content(std::move(bytes), "image/png");
             });
}

}  // namespace twang::web

#include "server/web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "protocol/list_format.h"
#include "server/web/guarded_http.h"

namespace twang::web {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

// When the request being handled on this thread was routed, for the latency histogram.
thread_local std::chrono::steady_clock::time_point requestStart;

// The request's Accept-Encoding, taken from it before routing (see the pre-routing handler).
thread_local std::string acceptEncoding;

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

// The header lines of a public page's answer besides its length, in name order.
std::vector<std::pair<const char*, std::string_view>> PageHeaders(const pages::PageReply& r) {
  std::vector<std::pair<const char*, std::string_view>> out;
  if (!r.cacheControl.empty()) out.emplace_back("Cache-Control", r.cacheControl);
  if (!r.contentEncoding.empty()) out.emplace_back("Content-Encoding", r.contentEncoding);
  if (!r.language.empty()) out.emplace_back("Content-Language", r.language);
  if (r.status != 304) out.emplace_back("Content-Type", r.contentType);
  if (!r.etag.empty()) out.emplace_back("ETag", r.etag);
  if (!r.language.empty()) out.emplace_back("Vary", "Accept-Language, Accept-Encoding");
  return out;
}

// The pages' answer, or a 500 saying what went wrong inside.
pages::PageReply AnswerPage(pages::PublicPages& pages, const pages::PageRequest& request) {
  try {
    return pages.Handle(request);
  } catch (const std::exception& e) {
    pages::PageReply r;
    r.status = 500;
    r.contentType = kText;
    r.body = std::make_shared<const std::string>(std::string("internal error: ") + e.what());
    return r;
  }
}

// Whether a request's target (no decoding needed) is one of the public pages the event loops
// answer: the ladder and its pages, a player's page, the style sheet and the heads. A search
// goes to the workers.
bool QuickPagePath(std::string_view path) {
  if (path == "/" || path == "/site.css") return true;
  if (path.starts_with("/player/")) return path.size() > 8;
  if (!path.starts_with("/heads/") || !path.ends_with(".png")) return false;
  const std::string_view digits = path.substr(7, path.size() - 11);
  return !digits.empty() && digits.size() <= 4 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WebServer::WebServer(WebServerOptions options) : options_(std::move(options)) {}

WebServer::~WebServer() {
  Stop();
}

size_t WebServer::DefaultThreads() {
  // A loop thread serves thousands of requests a second on one core; a few keep up with the
  // network on loopback without spending a core per connection.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<size_t>(cores, kDefaultLoops);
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
  auto storage =
      OpenStorage(db, [this](std::string_view line) { Log(line); }, options_.snapshotEvery);
  auto opened = storage ? WebService::Open(std::move(*storage), options_.keyCodes, options_.limits)
                        : Result<std::unique_ptr<WebService>>(storage.error());
  if (!opened)
    return Error{opened.error().kind, "database " + DescribeDb(db) + ": " + opened.error().message};
  service_ = std::move(*opened);
  if (!service_->StartNote().empty()) Log(service_->StartNote());
  pages::PagesOptions pageOptions = options_.pages;
  // Ranked rooms are counted only with the services' key (their receipts prove a room).
  pageOptions.countsResults = options_.servicesPublicKey.has_value();
  pages_ = std::make_unique<pages::PublicPages>(*service_, pageOptions,
                                                options_.limits.maxAvatar);
  if (!options_.pages.headsDir.empty() && pages_->HeadCount() == 0)
    Log("no avatar heads (N.png) in " + options_.pages.headsDir.string() +
        ": the public pages show none");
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

  const size_t loops = options_.threads ? options_.threads : DefaultThreads();
  // Every handler that may wait has a worker thread while it does.
  http_ = std::make_unique<GuardedHttpServer>(options_.connections, loops,
                                              options_.connections.maxConnections);
  if (options_.tlsCert.empty() != options_.tlsKey.empty()) {
    service_->Close();
    return Error{ErrorKind::BadInput, "HTTPS needs both a certificate and its private key"};
  }
  if (std::string error; !options_.tlsCert.empty() &&
                         !http_->UseTls(options_.tlsCert, options_.tlsKey, &error)) {
    service_->Close();
    return Error{ErrorKind::BadInput, error};
  }
  http_->onRefused = [this](const std::string& line) { Log(line); };
  http_->set_payload_max_length(options_.limits.maxBodyBytes);
  http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    // cpp-httplib compresses every text answer for a client that accepts it, brotli first, on
    // each request: milliseconds of CPU that anyone could ask for over and over. No answer is
    // compressed per request; the public pages are stored compressed when rendered. The
    // request is cpp-httplib's own (not const), handed to its handlers as const.
    acceptEncoding = req.get_header_value("Accept-Encoding");
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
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

  port_ = http_->Bind(options_.host, options_.port);
  if (port_ == 0) {
    service_->Close();
    return Error{ErrorKind::Unavailable,
                 "cannot listen on " + options_.host + ":" + std::to_string(options_.port)};
  }
  http_->Serve();
  return port_;
}

void WebServer::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  if (http_) http_->StopAll();
  // The requests are done: whatever they queued is committed before the file closes.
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
  using Answering = void (WebService::*)(std::string_view, const Proofs&, WebService::Done);
  using Waiting = Reply (WebService::*)(std::string_view, const Proofs&);
  auto post = [this, answer](const char* path, Answering later, Waiting wait, bool quick) {
    // Any other form of the request than the game's, and every request when the storage
    // cannot tell of durability (and a win on a shared database), is answered on a worker:
    // it may wait for the disk.
    http_->HandleOnWorkers(path);
    http_->Post(path, [this, answer, wait](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, [&] { return (service_.get()->*wait)(req.body, ProofsOf(req)); });
    });
    if (!quick) return;
    // The game's own requests: answered at once, or from the commit that made them durable.
    http_->Quick(
        path, {kIdentityHeader, kRoomReceiptHeader, kMatchResultHeader}, kText,
        [this, path, later](const QuickRequest& q, QuickReply reply) {
          const auto start = std::chrono::steady_clock::now();
          Proofs proofs{q.headers[0], q.headers[1], q.headers[2]};
          (service_.get()->*later)(
              q.body, proofs,
              [this, path, start, address = q.remoteIp, reply = std::move(reply)](Reply r) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                metrics_.Count(path, r.status, took.count());
                if (r.refused())
                  Log(std::string("refused POST ") + path + " from " + address + ": " +
                      std::to_string(r.status) + " " + r.body);
                reply(r.status, std::move(r.body));
              });
        });
  };
  post("/get_TL.php", &WebService::TopList, &WebService::TopList, service_->AnswersLater());
  post("/get_TL1.php", &WebService::OwnPosition, &WebService::OwnPosition,
       service_->AnswersLater());
  post("/set_win.php", &WebService::Win, &WebService::Win, service_->WinsAnswerLater());
  // A chat line waits for the disk, a report for the database.
  http_->HandleOnWorkers("/set_chat.php");
  http_->HandleOnWorkers("/report_chat.php");
  http_->Post("/report_chat.php", [this, answer](const httplib::Request& req,
                                                 httplib::Response& res) {
    answer(req, res, [&] { return service_->ReportChat(req.body, ProofsOf(req)); });
  });
  http_->Post("/get_chat.php", [this, answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&] { return service_->GetChat(req.body); });
  });
  http_->Post("/set_chat.php", [this, answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&] { return service_->PostChat(req.body, req.remote_addr, ProofsOf(req)); });
  });
  // The public pages: one function from request to reply, whatever carries the request.
  // A search looks through every name: on workers, off the event loops. A player's page reads
  // the storage as a chat answer does, on the loop.
  http_->HandleOnWorkers("/search");
  http_->Get(R"(/|/search|/site\.css|/player/.+|/heads/\d{1,4}\.png)",
             [this](const httplib::Request& req, httplib::Response& res) {
               pages::PageRequest request;
               request.path = req.path;
               for (const auto& [name, value] : req.params) request.params.emplace_back(name, value);
               request.acceptLanguage = req.get_header_value("Accept-Language");
               request.ifNoneMatch = req.get_header_value("If-None-Match");
               request.acceptEncoding = acceptEncoding;
               request.clientAddress = req.remote_addr;
               pages::PageReply r = AnswerPage(*pages_, request);
               res.status = r.status;
               for (const auto& [name, value] : PageHeaders(r))
                 if (std::string_view(name) != "Content-Type") res.set_header(name, std::string(value));
               if (r.status != 304) res.set_content(*r.body, r.contentType);
             });
  // The same pages in their plain form, read straight off the connection: no decoding, no
  // ranges. The rest (a search, an address with escapes) takes the route above.
  http_->QuickGet(
      {"Accept-Language", "If-None-Match", "Accept-Encoding", "Range"},
      [this](const QuickRequest& q, QuickPage& page) {
        const auto start = std::chrono::steady_clock::now();
        if (!q.headers[3].empty()) return false;
        const size_t mark = q.path.find('?');
        const std::string_view path = q.path.substr(0, mark);
        if (!QuickPagePath(path)) return false;
        pages::PageRequest request;
        request.path = path;
        if (mark != std::string_view::npos)
          for (std::string_view query = q.path.substr(mark + 1); !query.empty();) {
            const std::string_view item = query.substr(0, query.find('&'));
            query.remove_prefix(std::min(query.size(), item.size() + 1));
            if (item.empty()) continue;
            const size_t eq = item.find('=');
            request.params.emplace_back(item.substr(0, eq),
                                        eq == std::string_view::npos ? std::string_view()
                                                                     : item.substr(eq + 1));
          }
        request.acceptLanguage = q.headers[0];
        request.ifNoneMatch = q.headers[1];
        request.acceptEncoding = q.headers[2];
        request.clientAddress = q.remoteIp;
        pages::PageReply r = AnswerPage(*pages_, request);
        page.status = r.status;
        for (const auto& [name, value] : PageHeaders(r))
          page.headers.append(name).append(": ").append(value).append("\r\n");
        if (r.status != 304) page.body = std::move(r.body);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        metrics_.Count(path, r.status, took.count());
        if (r.status >= 400)
          Log("refused GET " + protocol::CleanText(path, 200) + " from " + q.remoteIp + ": " +
              std::to_string(r.status) + " " + StatusText(r.status));
        return true;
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

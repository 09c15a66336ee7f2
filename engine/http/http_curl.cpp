/*
 * Runs HTTP exchanges on a worker thread and brings the answers back to the thread that sent them.
 * Send keeps the callback under a fresh id and queues the request; Run turns it into a curl
 * transfer, Finish makes a result of the outcome, and DeliverCompleted finds the callback again by
 * the id. The two queues and the stop flag are shared under mutex_, while callbacks_ and nextId_
 * are not touched by the worker.
 */
#include "engine/http/http_curl.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace twang {
namespace {

// One exchange on the worker: curl reads the URL, body and headers from here while it runs.
struct Transfer {
  uint64_t id = 0;
  HttpRequest req;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The easy handle goes first because it still refers to the header list. It must have left the
  // multi handle by then, which Run sees to.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

// Returning the full size tells curl that the chunk was taken; a smaller number would abort the
// transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

void EnsureCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Refuses control characters, so a line break in a value cannot start another header. The loop
// variable is unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they would count
// as below 0x20.
bool HeaderSafe(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Sets up the easy handle; false when curl refuses an option (for example a bad URL scheme)
// or a header would break the request apart.
bool Configure(Transfer& t, const std::filesystem::path& caFile) {
  CURL* e = t.easy;
  const HttpRequest& r = t.req;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) == CURLE_OK;
  for (const auto& [name, value] : r.headers) {
    if (name.empty() || !HeaderSafe(name) || !HeaderSafe(value) ||
        name.find(':') != std::string::npos) {
      ok = false;
      continue;
    }
    std::string line = name + ": " + value;
    // curl copies the string, so line may go out of scope.
    t.headers = curl_slist_append(t.headers, line.c_str());
  }
  // Only web addresses, also after a redirect: a server cannot send us to file:// or others.
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // The server's certificate and name are always checked (curl's defaults, kept explicit).
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // curl would send our own headers on to wherever a redirect points.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.headers.empty() ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // Without this curl may use signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "twang");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  // Rounded up because 0 would mean no limit to curl: 0.0004 s is 0.4 ms and becomes 1 ms. Zero,
  // negative and non-finite values leave the exchange without a limit.
  if (r.timeoutSeconds > 0 && std::isfinite(r.timeoutSeconds)) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(r.timeoutSeconds * 1000)));
  }
  if (r.method == HttpRequest::Method::Post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying the body, so the request must stay in the Transfer
    // until the end. The explicit size lets the body contain null bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    std::string type = "Content-Type: " + r.contentType;
    t.headers = curl_slist_append(t.headers, type.c_str());
    // No "Expect: 100-continue" round trip for small forms.
    t.headers = curl_slist_append(t.headers, "Expect:");
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (t.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  return ok;
}

ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ErrorKind::BadRequest;
    default:
      return ErrorKind::Connection;
  }
}

// A failed transfer drops the partial body. An answer outside 200..299 keeps its body next to the
// Status error, so a 404 page can still be read. A redirect that was not followed, because the
// request had its own headers, ends here as such an error too.
HttpResult Finish(Transfer& t, CURLcode code) {
  HttpResult r;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  if (code != CURLE_OK) {
    r.error = Error{KindOf(code), t.errbuf[0] ? t.errbuf : curl_easy_strerror(code)};
    return r;
  }
  r.body = std::move(t.body);
  if (status < 200 || status >= 300)
    r.error = Error{ErrorKind::Status, "HTTP status " + std::to_string(status)};
  return r;
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::filesystem::path caFile) : caFile_(std::move(caFile)) {}

void CurlHttpClient::Start() {
  worker_ = std::thread([this] {
    EnsureCurlInit();
    multi_.store(curl_multi_init(), std::memory_order_release);
    Run();
  });
}

// curl allows this one call from another thread while the worker uses the handle.
void CurlHttpClient::Wake() {
  if (void* multi = multi_.load(std::memory_order_acquire))
    curl_multi_wakeup(static_cast<CURLM*>(multi));
}

// Without a worker nothing was ever sent. Otherwise the multi handle is freed only after the join,
// since the worker uses it until Run returns.
CurlHttpClient::~CurlHttpClient() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  worker_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_.load()));
}

void CurlHttpClient::Send(HttpRequest req, std::function<void(HttpResult)> done) {
  if (!worker_.joinable()) Start();
  uint64_t id = nextId_++;
  callbacks_.emplace(id, std::move(done));
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back({id, std::move(req)});
  }
  Wake();
}

size_t CurlHttpClient::DeliverCompleted() {
  std::vector<Done> ready;
  {
    std::lock_guard lock(mutex_);
    // The callbacks run without the mutex, because a callback may call Send, which locks it.
    ready.swap(completed_);
  }
  size_t delivered = 0;
  for (Done& d : ready) {
    auto it = callbacks_.find(d.id);
    if (it == callbacks_.end()) continue;
    // Taken out first: the callback may send again, which changes the map.
    auto done = std::move(it->second);
    callbacks_.erase(it);
    if (done) done(std::move(d.result));
    ++delivered;
  }
  return delivered;
}

void CurlHttpClient::Run() {
  CURLM* multi = static_cast<CURLM*>(multi_.load());
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  std::vector<Done> finished;

  while (true) {
    std::vector<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      // Requests still in incoming_ are dropped here without being started.
      if (stopping_) break;
      jobs.swap(incoming_);
    }
    for (Job& job : jobs) {
      auto t = std::make_unique<Transfer>();
      t->id = job.id;
      t->req = std::move(job.req);
      t->easy = curl_easy_init();
      // A request refused here still gets a result, so its callback runs like the others.
      if (!t->easy || !Configure(*t, caFile_) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        HttpResult r;
        r.error =
            Error{ErrorKind::BadRequest, t->errbuf[0] ? t->errbuf : "cannot start the request"};
        finished.push_back({t->id, std::move(r)});
        continue;
      }
      // Transfers are found by their easy handle, which is what curl's messages carry.
      CURL* key = t->easy;
      active.emplace(key, std::move(t));
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      // Copied now because the message does not survive the removal of its handle.
      CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, it->first);
      finished.push_back({it->second->id, Finish(*it->second, code)});
      active.erase(it);
    }
    if (!finished.empty()) {
      std::lock_guard lock(mutex_);
      for (Done& d : finished) completed_.push_back(std::move(d));
      finished.clear();
    }
    // Sleeps until a socket is ready, a timer is due or Send/the destructor wakes us.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  // The handles must leave the multi handle before active is destroyed and cleans them up.
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
}

}  // namespace twang

#include "api/transport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "api/errors.h"
#include "api/pins.h"

namespace veltra::api {

struct PooledHandle {
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string body;
  bool capped = false;
  bool pin_failed = false;
  // Read by the TLS callback during the handshake of this handle's requests.
  const std::vector<std::string>* pins = nullptr;
  bool pin_applies = true;
  std::stop_token stop;
  Clock::time_point idle_since;

  PooledHandle() : easy(curl_easy_init()) {}
  ~PooledHandle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
};

struct TransportAttempt {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string content_type;
  bool connected = false;
  // The name lookup did not finish within the connect time-out (a resolver
  // whose packets are dropped): a lookup failure like any other, not a
  // time-out of the request.
  bool resolve_timed_out = false;

  bool LookupFailed() const { return rc == CURLE_COULDNT_RESOLVE_HOST || resolve_timed_out; }
};

namespace {

std::once_flag g_curl_init;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Runs in place of OpenSSL's own chain verification: the normal
// verification first (trusted roots, validity, purpose), then the pins
// against the chain it built.
int VerifyChain(X509_STORE_CTX* store, void* arg) {
  auto* h = static_cast<PooledHandle*>(arg);
  if (X509_verify_cert(store) != 1) return 0;
  if (!h->pin_applies) return 1;
  if (ChainMatchesPins(X509_STORE_CTX_get0_chain(store), *h->pins)) return 1;
  h->pin_failed = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* arg) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &VerifyChain, arg);
  return CURLE_OK;
}

size_t OnBody(char* data, size_t size, size_t count, void* arg) {
  auto* h = static_cast<PooledHandle*>(arg);
  const size_t len = size * count;
  const size_t room = kMaxBody - h->body.size();
  if (len > room) {
    // Cut at the cap; returning short ends the transfer, which Send then
    // treats as a complete (truncated) answer.
    h->body.append(data, room);
    h->capped = true;
    return 0;
  }
  h->body.append(data, len);
  return len;
}

int OnProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* h = static_cast<PooledHandle*>(arg);
  return h->stop.stop_requested() ? 1 : 0;
}

long RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<long>(left) : 0;
}

bool IsIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// "host:port" or "[host]:port" split into its host; false when malformed.
bool SplitHostPort(const std::string& hp, std::string& host) {
  if (hp.starts_with('[')) {
    const size_t close = hp.find(']');
    if (close == std::string::npos || close + 1 >= hp.size() || hp[close + 1] != ':') return false;
    host = hp.substr(1, close - 1);
    return true;
  }
  const size_t colon = hp.rfind(':');
  if (colon == std::string::npos || hp.find(':') != colon) return false;
  host = hp.substr(0, colon);
  return !host.empty();
}

}  // namespace

Transport::Transport(TransportOptions opts) : pins_(std::move(opts.pins)), ca_file_(std::move(opts.ca_file)) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  origin_ = std::move(opts.origin);
  CURLU* url = curl_url();
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* scheme = nullptr;
  if (url == nullptr || curl_url_set(url, CURLUPART_URL, origin_.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK ||
      curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK ||
      curl_url_get(url, CURLUPART_PATH, &path, 0) != CURLUE_OK || std::strcmp(scheme, "https") != 0 ||
      std::strcmp(path, "/") != 0 || origin_.ends_with('/')) {
    origin_error_ = core::Errorf("invalid API origin {:?}: want https://host:port", origin_);
  } else {
    host_ = host;
    port_ = std::strtol(port, nullptr, 10);
  }
  curl_free(host);
  curl_free(port);
  curl_free(path);
  curl_free(scheme);
  curl_url_cleanup(url);

  const std::string pinned = opts.pinned_host.empty() ? host_ : opts.pinned_host;
  pin_applies_ = strcasecmp(pinned.c_str(), host_.c_str()) == 0;

  reaper_ = std::jthread([this](std::stop_token st) { Reap(st); });
}

Transport::~Transport() {
  reaper_.request_stop();
  if (reaper_.joinable()) reaper_.join();
}

void Transport::SetFallback(Fallback fb) {
  std::lock_guard lock(fallback_mu_);
  fallback_ = std::move(fb);
}

size_t Transport::IdleHandles() const {
  std::lock_guard lock(pool_mu_);
  return idle_.size();
}

std::unique_ptr<Transport::Handle> Transport::Take() {
  {
    std::lock_guard lock(pool_mu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void Transport::Give(std::unique_ptr<Handle> h) {
  std::unique_lock lock(pool_mu_);
  if (idle_.size() >= kMaxIdleHandles) {
    lock.unlock();
    return;  // h closes its connection as it goes
  }
  h->idle_since = Clock::now();
  idle_.push_back(std::move(h));
  pool_cv_.notify_all();
}

// Closes handles (and so their connections) that sat idle for the idle
// time-out.
void Transport::Reap(std::stop_token st) {
  std::unique_lock lock(pool_mu_);
  while (!st.stop_requested()) {
    if (idle_.empty()) {
      pool_cv_.wait(lock, st, [&] { return !idle_.empty(); });
      continue;
    }
    auto oldest = idle_.front()->idle_since;
    for (const auto& h : idle_) oldest = std::min(oldest, h->idle_since);
    pool_cv_.wait_until(lock, st, oldest + kIdleTimeout, [] { return false; });
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Handle>> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - (*it)->idle_since >= kIdleTimeout) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    expired.clear();
    lock.lock();
  }
}

Transport::Attempt Transport::Perform(Handle& h, const HttpRequest& req, const std::string* connect_to) const {
  CURL* c = h.easy;
  curl_easy_reset(c);  // keeps the handle's live connection
  h.body.clear();
  h.capped = false;
  h.pin_failed = false;
  h.errbuf[0] = '\0';
  h.pins = &pins_;
  h.pin_applies = pin_applies_;
  h.stop = req.stop;

  const std::string url = origin_ + req.path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Paths carry escaped identifiers; they go out exactly as built.
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A lookup that outlives the connect time-out is left to finish on its
  // own thread; otherwise curl waits for it, and a resolver whose packets
  // are dropped would eat the whole request deadline before the fallback.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errbuf);
  // Proxy settings of the environment are ignored.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");

  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &h);
  // Every new connection makes a full handshake, so the chain and pins are
  // checked on each; reuse of open connections keeps that rare.
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);

  curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 30L);

  const long left = std::max(RemainingMs(req.deadline), 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, left);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(left, 10000L));

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &h);
  if (req.stop.stop_possible()) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
  }

  Slist headers;
  for (const auto& line : req.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
  // No "Expect: 100-continue" round trip for larger bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    } else if (req.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    }
  }

  Slist connect;
  if (connect_to != nullptr) {
    connect.reset(curl_slist_append(nullptr, connect_to->c_str()));
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect.get());
  }

  Attempt a;
  if (req.stop.stop_requested()) {
    a.rc = CURLE_ABORTED_BY_CALLBACK;
    return a;
  }
  a.rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    a.content_type = content_type;
  }
  curl_off_t connect_us = 0;
  curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect_us);
  a.connected = connect_us > 0;
  a.resolve_timed_out =
      a.rc == CURLE_OPERATION_TIMEDOUT && !a.connected && std::string_view(h.errbuf).starts_with("Resolving timed out");
  // The options point at these lists; clear them before they are freed.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, nullptr);
  return a;
}

core::Error Transport::Failure(const Handle& h, const Attempt& a, const HttpRequest& req) const {
  if (a.rc == CURLE_ABORTED_BY_CALLBACK) return kErrCanceled;
  if (h.pin_failed) {
    return core::Error::WrapAs(fmt::format("certificate pin verification failed: no matching pin for {}", host_),
                               kErrPinMismatch);
  }
  const std::string detail = h.errbuf[0] != '\0' ? std::string(h.errbuf) : curl_easy_strerror(a.rc);
  // curl's timer and ours may differ by a few milliseconds.
  if (a.rc == CURLE_OPERATION_TIMEDOUT && RemainingMs(req.deadline) < 50) {
    return core::Error::WrapAs(fmt::format("context deadline exceeded ({})", detail), kErrDeadlineExceeded);
  }
  if (a.LookupFailed()) return core::Error::WrapAs(detail, kErrNameResolution);
  return core::Error(detail);
}

core::Result<HttpResponse> Transport::Send(const HttpRequest& req) {
  if (origin_error_) return std::unexpected(*origin_error_);
  if (RemainingMs(req.deadline) == 0) return core::Fail(kErrDeadlineExceeded);
  auto h = Take();
  if (h->easy == nullptr) return core::Fail("curl: cannot create a handle");

  const Attempt a = Perform(*h, req, nullptr);
  core::Result<HttpResponse> out;
  if (a.LookupFailed()) {
    out = SendViaFallback(*h, req, a);
  } else if (a.rc == CURLE_OK || (a.rc == CURLE_WRITE_ERROR && h->capped)) {
    out = HttpResponse{a.status, std::move(h->body), a.content_type};
  } else {
    out = std::unexpected(Failure(*h, a, req));
  }
  Give(std::move(h));
  return out;
}

// The name did not resolve: dial the cached addresses in order, each with
// the requested port, keeping the host name for SNI, the certificate's name
// check and the pins. A candidate whose connection cannot be made gives way
// to the next; anything after the connection stands.
core::Result<HttpResponse> Transport::SendViaFallback(Handle& h, const HttpRequest& req, const Attempt& first) const {
  const core::Error resolution = Failure(h, first, req);
  Fallback fb;
  {
    std::lock_guard lock(fallback_mu_);
    fb = fallback_;
  }
  if (!fb) return std::unexpected(resolution);
  for (const std::string& candidate : fb(host_)) {
    std::string ip;
    if (!SplitHostPort(candidate, ip) || !IsIPLiteral(ip)) continue;
    if (RemainingMs(req.deadline) == 0 || req.stop.stop_requested()) break;
    const std::string target = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
    const std::string entry = fmt::format("{}:{}:{}:{}", host_, port_, target, port_);
    const Attempt a = Perform(h, req, &entry);
    if (a.rc == CURLE_OK || (a.rc == CURLE_WRITE_ERROR && h.capped))
      return HttpResponse{a.status, std::move(h.body), a.content_type};
    const bool dial_failed =
        !a.connected && !h.pin_failed && (a.rc == CURLE_COULDNT_CONNECT || a.rc == CURLE_OPERATION_TIMEDOUT);
    if (!dial_failed) return std::unexpected(Failure(h, a, req));
  }
  return std::unexpected(resolution);
}

}  // namespace veltra::api

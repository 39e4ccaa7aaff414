// The HTTPS transport under the API client: HTTP/1.1 of our own over
// OpenSSL, TLS 1.3 only, the certificate-pin check on the API host, idle
// connections kept for reuse, and a second try through cached addresses
// when the API's host name does not resolve.
//
// One request: a pooled connection that is still open, or a new one
// (DialControlPlane, then the TLS handshake); the request text; the answer
// read under the request's deadline and stop token, its body decoded and
// cut at kMaxBody. Servers close a kept connection at their idle limit,
// and a request that crosses the close is never read. So a request on a
// reused connection that fails before any byte of the answer arrived is
// sent once more on a new connection when sending it twice does what
// sending it once does (GET, PUT, DELETE), or when it was not written
// whole; never after part of an answer. A POST written whole is never sent
// twice (a sign-in, a token refresh, a connect): instead it goes on a kept
// connection only when that will have been idle for at most kPostMaxIdle
// when the POST reaches the server: its idle time by the pool's idle clock
// plus its round trip (TlsStream::RoundTrip), since the server's idle time
// began when its last answer left, half a round trip before the client
// had it, and the POST needs the other half to get there. Otherwise it
// dials a new one. That spares a POST the close of a server whose limit is
// kPostMaxIdle or more; one whose limit is shorter can still close under
// it, and the POST then fails. CloseIdle retires the kept connections when
// the path to the server changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/conn_pool.h"
#include "api/context.h"
#include "api/fallback_dial.h"
#include "api/origin.h"
#include "api/tls_context.h"
#include "core/error.h"

namespace veltra::api {

struct TransportOptions {
  std::string origin;             // "https://host:port", nothing after the port
  std::vector<std::string> pins;  // base64 SHA-256 of a DER SubjectPublicKeyInfo
  std::string pinned_host;        // the host the pins guard; empty: the origin's host
  std::string ca_file;            // trusted roots; empty: the system's store
  IdleClock idle_clock;           // ages kept connections; empty: SinceBoot
};

struct HttpRequest {
  std::string method;                // "GET", "POST", "PUT" or "DELETE"
  std::string path;                  // appended to the origin as it stands
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  Clock::time_point deadline;
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::string body;          // decoded, at most kMaxBody bytes
  std::string content_type;  // the Content-Type header as sent, or empty
  std::string location;      // the Location header as sent, or empty
  bool cut = false;          // the body reached kMaxBody and the rest was not read
};

// The longest a kept connection may have been idle, as the server sees it
// when the request arrives, to carry a POST. The requests of one task (the
// connect road's) follow each other well within it and share their
// connection; servers' idle limits are 1 s and more.
inline constexpr std::chrono::seconds kPostMaxIdle{1};

// Answers are cut at 10 MiB (after decoding); nothing larger is held in
// memory.
inline constexpr size_t kMaxBody = size_t{10} << 20;

class Transport {
 public:
  explicit Transport(TransportOptions opts);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends one request; the error is the transport failure itself (the
  // caller adds its context), marked kErrAnswerBody when it came after the
  // answer's head. Answers of any status are returned.
  core::Result<HttpResponse> Send(const HttpRequest& req);

  void SetFallback(Fallback fb);

  const std::string& Origin() const { return origin_text_; }
  // The origin's host; empty when the origin is invalid.
  const std::string& Host() const;
  size_t IdleHandles() const { return pool_.Idle(); }
  // Closes the kept connections, and keeps none that is in use now: after
  // the path to the server changed they may lead nowhere, and a request on
  // one would wait out its whole deadline.
  void CloseIdle() { pool_.Clear(); }

 private:
  struct Outcome;
  core::Result<std::unique_ptr<TlsStream>> Connect(const RequestWait& wait);
  Outcome Exchange(TlsStream& conn, const std::string& text, const RequestWait& wait) const;

  std::string origin_text_;
  core::Result<api::Origin> origin_;  // the error fails every request
  TlsContext tls_;

  mutable std::mutex fallback_mu_;
  Fallback fallback_;

  ConnectionPool pool_;
};

}  // namespace veltra::api

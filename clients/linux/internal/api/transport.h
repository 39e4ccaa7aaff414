// The HTTPS transport under the API client: libcurl easy handles kept in a
// small pool so that their connections are reused, TLS 1.3 only, the
// certificate-pin check on the API host, and a second try through cached
// addresses when the API's host name does not resolve.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/context.h"
#include "core/error.h"

namespace veltra::api {

// Addresses to try when the host name does not resolve: "ip:port" or
// "[ipv6]:port" texts (the port is ignored; the requested one is used).
using Fallback = std::function<std::vector<std::string>(const std::string& host)>;

struct TransportOptions {
  std::string origin;             // "https://host:port", nothing after the port
  std::vector<std::string> pins;  // base64 SHA-256 of a DER SubjectPublicKeyInfo
  std::string pinned_host;        // the host the pins guard; empty: the origin's host
  std::string ca_file;            // trusted roots; empty: the system's store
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
};

// Answers are cut at 10 MiB; nothing larger is held in memory.
inline constexpr size_t kMaxBody = size_t{10} << 20;
// Idle connections kept: the client talks to one host, so the per-host limit
// of 2 is the one that binds (the overall limit is 5).
inline constexpr size_t kMaxIdleHandles = 2;
inline constexpr std::chrono::seconds kIdleTimeout{90};

struct PooledHandle;
struct TransportAttempt;

class Transport {
 public:
  explicit Transport(TransportOptions opts);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends one request; the error is the transport failure itself (the
  // caller adds its context). Answers of any status are returned.
  core::Result<HttpResponse> Send(const HttpRequest& req);

  void SetFallback(Fallback fb);

  const std::string& Origin() const { return origin_; }
  const std::string& Host() const { return host_; }
  size_t IdleHandles() const;

 private:
  using Handle = PooledHandle;
  using Attempt = TransportAttempt;

  std::unique_ptr<Handle> Take();
  void Give(std::unique_ptr<Handle> h);
  Attempt Perform(Handle& h, const HttpRequest& req, const std::string* connect_to) const;
  core::Error Failure(const Handle& h, const Attempt& a, const HttpRequest& req) const;
  core::Result<HttpResponse> SendViaFallback(Handle& h, const HttpRequest& req, const Attempt& first) const;
  void Reap(std::stop_token st);

  std::string origin_;
  std::string host_;
  long port_ = 0;
  std::optional<core::Error> origin_error_;
  std::vector<std::string> pins_;
  bool pin_applies_ = true;
  std::string ca_file_;

  mutable std::mutex fallback_mu_;
  Fallback fallback_;

  mutable std::mutex pool_mu_;
  std::condition_variable_any pool_cv_;
  std::vector<std::unique_ptr<Handle>> idle_;
  // Last member: stopped and joined before the pool goes away.
  std::jthread reaper_;
};

}  // namespace veltra::api

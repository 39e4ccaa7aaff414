#include "api/transport.h"

#include <strings.h>

#include <array>

#include "api/answer_reader.h"
#include "api/errors.h"
#include "api/http_request.h"

namespace veltra::api {

// What one exchange on one connection came to.
struct Transport::Outcome {
  core::Result<HttpResponse> answer;
  bool sent = false;            // the whole request was written
  bool answer_started = false;  // a byte of the answer arrived
  bool reusable = false;        // the connection can serve another request
};

namespace {

// The pins guard the pinned host only; the same chain for another host is
// accepted on the chain's verification alone.
TlsSettings SettingsFor(TransportOptions& opts, const core::Result<Origin>& origin) {
  const std::string host = origin ? origin->host : std::string();
  const std::string& pinned = opts.pinned_host.empty() ? host : opts.pinned_host;
  return TlsSettings{.pins = std::move(opts.pins),
                     .pins_apply = strcasecmp(pinned.c_str(), host.c_str()) == 0,
                     .ca_file = std::move(opts.ca_file)};
}

// A failure once the answer's head is in is its body's: marked
// kErrAnswerBody, so that the client tells it from a failed request.
core::Error InAnswer(const AnswerReader& reader, core::Error err) {
  if (!reader.HeadDone()) return err;
  return core::Error::Mark(std::move(err), kErrAnswerBody);
}

constexpr const char* kAnswerCut = "the connection ended before the answer was complete";

// Sending one of these twice has the effect of sending it once.
bool Idempotent(std::string_view method) { return method == "GET" || method == "PUT" || method == "DELETE"; }

}  // namespace

Transport::Transport(TransportOptions opts)
    : origin_text_(opts.origin),
      origin_(ParseOrigin(opts.origin)),
      tls_(SettingsFor(opts, origin_)),
      pool_(std::move(opts.idle_clock)) {}

const std::string& Transport::Host() const {
  static const std::string kNone;
  return origin_ ? origin_->host : kNone;
}

void Transport::SetFallback(Fallback fb) {
  std::lock_guard lock(fallback_mu_);
  fallback_ = std::move(fb);
}

core::Result<std::unique_ptr<TlsStream>> Transport::Connect(const RequestWait& wait) {
  auto ctx = tls_.Get();
  if (!ctx) return std::unexpected(std::move(ctx).error());
  Fallback fb;
  {
    std::lock_guard lock(fallback_mu_);
    fb = fallback_;
  }
  // The host name stays what SNI, the certificate's name check and the
  // pins see, whichever address the socket reached.
  auto fd = DialControlPlane(*origin_, fb, wait);
  if (!fd) return std::unexpected(std::move(fd).error());
  return TlsStream::Handshake(std::move(*fd), *ctx, origin_->host, origin_->ip_literal, wait);
}

Transport::Outcome Transport::Exchange(TlsStream& conn, const std::string& text, const RequestWait& wait) const {
  Outcome out;
  if (auto st = conn.Write(text, wait); !st) {
    out.answer = std::unexpected(std::move(st).error());
    return out;
  }
  out.sent = true;
  const auto sent_at = Clock::now();
  AnswerReader reader;
  std::array<char, 16384> buf;
  while (!reader.Done()) {
    auto n = conn.Read(buf, wait);
    if (!n) {
      out.answer = std::unexpected(InAnswer(reader, std::move(n).error()));
      return out;
    }
    if (*n > 0 && !out.answer_started) {
      out.answer_started = true;
      conn.NoteAnswerWait(Clock::now() - sent_at);
    }
    core::Status st;
    if (*n > 0) {
      st = reader.Absorb(std::string_view(buf.data(), *n));
    } else {
      st = reader.End();
      // The end completed the answer, so its body ran to the close (a
      // framed body ends the loop before its end is read). That end is the
      // body's only with close_notify: a TCP connection that merely ended
      // may have been cut anywhere (RFC 9112, 9.8).
      if (st && !conn.ClosedCleanly()) st = core::Fail(core::Error(kAnswerCut));
    }
    if (!st) {
      out.answer = std::unexpected(InAnswer(reader, std::move(st).error()));
      return out;
    }
  }
  out.reusable = reader.Reusable();
  out.answer = reader.Take();
  return out;
}

core::Result<HttpResponse> Transport::Send(const HttpRequest& req) {
  if (!origin_) return std::unexpected(origin_.error());
  if (Clock::now() >= req.deadline) return core::Fail(kErrDeadlineExceeded);
  const RequestWait wait(req.deadline, req.stop);
  if (wait.Stopped()) return core::Fail(kErrCanceled);
  auto text = RequestText(req, origin_->HostHeader());
  if (!text) return std::unexpected(std::move(text).error());

  // A request that is never sent twice keeps off a connection that the
  // server may be closing as it arrives: one that, by the time the request
  // gets there (a round trip after the idle time the client sees), has
  // been idle longer than kPostMaxIdle.
  const bool once = !Idempotent(req.method);
  const std::chrono::nanoseconds max_idle = once ? std::chrono::nanoseconds(kPostMaxIdle) : kIdleTimeout;
  for (bool fresh = false;; fresh = true) {
    const uint64_t epoch = pool_.Epoch();
    std::unique_ptr<TlsStream> conn = fresh ? nullptr : pool_.Take(max_idle, once);
    const bool reused = conn != nullptr;
    if (!conn) {
      auto c = Connect(wait);
      if (!c) return std::unexpected(std::move(c).error());
      conn = std::move(*c);
    }
    Outcome out = Exchange(*conn, *text, wait);
    // The server closed a kept connection before it read this request (or
    // while it did): nothing of an answer came, so the request goes once
    // more on a new connection; a POST the server may have read whole is
    // never sent twice.
    if (!out.answer && reused && !out.answer_started && (!out.sent || Idempotent(req.method)) && !wait.Stopped() &&
        !wait.Expired()) {
      continue;
    }
    if (out.answer && out.reusable) pool_.Give(std::move(conn), epoch);
    return std::move(out.answer);
  }
}

}  // namespace veltra::api

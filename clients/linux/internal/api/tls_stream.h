// One TLS connection over a non-blocking TCP socket. Every wait is bounded
// by the request's RequestWait (deadline and stop token).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "api/request_wait.h"
#include "core/error.h"
#include "core/files.h"

namespace veltra::api {

class TlsStream {
 public:
  // The handshake over the connected socket `fd`. A name is sent as SNI and
  // checked against the certificate's DNS names, never its subject's common
  // name; an IP address (no SNI) against its addresses. A failed handshake
  // keeps OpenSSL's reason ("tls handshake: wrong version number"). A pin
  // mismatch is kErrPinMismatch, with the text
  // "certificate pin verification failed: no matching pin for <host>".
  static core::Result<std::unique_ptr<TlsStream>> Handshake(core::Fd fd, SSL_CTX* ctx, const std::string& host,
                                                            bool ip_literal, const RequestWait& wait);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  core::Status Write(std::string_view data, const RequestWait& wait);
  // Waits for data: the number of bytes read, or 0 at the end of the
  // stream, whether the server ended it with close_notify or the TCP
  // connection simply ended (ClosedCleanly tells which).
  core::Result<size_t> Read(std::span<char> buf, const RequestWait& wait);
  // After Read returned 0: the server ended the stream with close_notify.
  // Without it the end may have cut the data short, even inside a record.
  bool ClosedCleanly() const { return close_notify_; }
  // For an idle connection: true while the server has neither closed it nor
  // sent anything on it (both make it unusable).
  bool StillOpen();

  // The round trip to the server, measured where the bytes travel end to
  // end: the shorter of the handshake's duration and the last exchange's
  // wait from its request to its answer's first byte. Each holds the
  // server's own time too, so neither is less than the round trip; TCP's
  // figures would see only the nearest TCP peer (a proxy, a relay).
  std::chrono::nanoseconds RoundTrip() const;
  void NoteAnswerWait(std::chrono::nanoseconds d) { answer_wait_ = d; }

 private:
  TlsStream(core::Fd fd, SSL* ssl) : fd_(std::move(fd)), ssl_(ssl) {}

  core::Fd fd_;
  SSL* ssl_;
  bool shut_ = false;  // the connection failed: no close_notify at the end
  bool close_notify_ = false;
  std::chrono::nanoseconds handshake_{};
  std::optional<std::chrono::nanoseconds> answer_wait_;
};

}  // namespace veltra::api

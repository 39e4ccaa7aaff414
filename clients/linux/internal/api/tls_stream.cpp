#include "api/tls_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "api/errors.h"

namespace veltra::api {
namespace {

// A socket BIO that sends with MSG_NOSIGNAL: a write to a connection the
// server has closed is EPIPE, not a SIGPIPE that ends the process.
int SocketOf(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int BioWrite(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(SocketOf(b), data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(SocketOf(b), data, static_cast<size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  // The peer closed: OpenSSL asks BIO_eof to tell that end of the stream
  // (SSL_R_UNEXPECTED_EOF_WHILE_READING) from a failed read.
  if (n == 0) BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

long BioCtrl(BIO* b, int cmd, long, void* ptr) {
  if (cmd == BIO_CTRL_FLUSH) return 1;
  if (cmd == BIO_CTRL_EOF) return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
  if (cmd == BIO_C_GET_FD) {
    if (ptr != nullptr) *static_cast<int*>(ptr) = SocketOf(b);
    return SocketOf(b);
  }
  return 0;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "api socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, &BioWrite);
    BIO_meth_set_read(m, &BioRead);
    BIO_meth_set_ctrl(m, &BioCtrl);
    return m;
  }();
  return method;
}

// The reason of the oldest queued OpenSSL error ("wrong version number"),
// or the system's error, or `fallback`. The queue is emptied. A TCP end
// without close_notify is OpenSSL's "unexpected eof while reading": told
// as `fallback` ("connection closed"), as other ends of the socket are.
std::string Reason(int ssl_error, int saved_errno, std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0 && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return std::string(fallback);
  if (code != 0) {
    const char* r = ERR_reason_error_string(code);
    if (r != nullptr) return r;
    return fmt::format("error {:#x}", code);
  }
  if (ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0) return core::ErrnoText(saved_errno);
  return std::string(fallback);
}

}  // namespace

core::Result<std::unique_ptr<TlsStream>> TlsStream::Handshake(core::Fd fd, SSL_CTX* ctx, const std::string& host,
                                                              bool ip_literal, const RequestWait& wait) {
  ERR_clear_error();
  SSL* ssl = SSL_new(ctx);
  BIO* bio = SocketMethod() != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (ssl == nullptr || bio == nullptr) {
    SSL_free(ssl);
    BIO_free(bio);
    return core::Fail(core::Errorf("tls: {}", Reason(SSL_ERROR_SSL, 0, "out of memory")));
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd.get())));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);
  std::unique_ptr<TlsStream> s(new TlsStream(std::move(fd), ssl));
  s->shut_ = true;  // until the handshake succeeds
  const auto started = std::chrono::steady_clock::now();

  // A name is matched against the certificate's DNS names alone: never
  // against the subject's common name, which OpenSSL would otherwise try on
  // a certificate without any.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  const bool named = ip_literal
                         ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                         : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
  if (!named) return core::Fail(core::Errorf("tls: host {:?}: {}", host, Reason(SSL_ERROR_SSL, 0, "invalid")));

  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(ssl);
    if (rc == 1) break;
    const int saved = errno;
    const int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto st = wait.Wait(s->fd_.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "tls handshake");
      if (!st) return std::unexpected(std::move(st).error());
      continue;
    }
    // The queue still holds OpenSSL's reason ("wrong version number"); the
    // error of a failed verification says more than its "certificate verify
    // failed", and the destructor empties the queue.
    const long verify = SSL_get_verify_result(ssl);
    if (verify == X509_V_ERR_APPLICATION_VERIFICATION) {
      return core::Fail(core::Error::WrapAs(
          fmt::format("certificate pin verification failed: no matching pin for {}", host), kErrPinMismatch));
    }
    if (verify != X509_V_OK) {
      return core::Fail(
          core::Errorf("tls handshake: certificate verify failed: {}", X509_verify_cert_error_string(verify)));
    }
    return core::Fail(core::Errorf("tls handshake: {}", Reason(err, saved, "connection closed")));
  }
  s->shut_ = false;
  s->handshake_ = std::chrono::steady_clock::now() - started;
  return s;
}

std::chrono::nanoseconds TlsStream::RoundTrip() const {
  return answer_wait_ ? std::min(handshake_, *answer_wait_) : handshake_;
}

TlsStream::~TlsStream() {
  // A close_notify when the connection is sound; one attempt, no waiting.
  if (!shut_) (void)SSL_shutdown(ssl_);
  ERR_clear_error();
  SSL_free(ssl_);
}

core::Status TlsStream::Write(std::string_view data, const RequestWait& wait) {
  for (;;) {
    ERR_clear_error();
    size_t written = 0;
    const int rc = SSL_write_ex(ssl_, data.data(), data.size(), &written);
    if (rc == 1) return {};
    const int saved = errno;
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto st = wait.Wait(fd_.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "send request");
      if (!st) return st;
      continue;
    }
    shut_ = true;
    return core::Fail(core::Errorf("send request: {}", Reason(err, saved, "connection closed")));
  }
}

core::Result<size_t> TlsStream::Read(std::span<char> buf, const RequestWait& wait) {
  for (;;) {
    ERR_clear_error();
    size_t n = 0;
    const int rc = SSL_read_ex(ssl_, buf.data(), buf.size(), &n);
    if (rc == 1) return n;
    const int saved = errno;
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto st = wait.Wait(fd_.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "read answer");
      if (!st) return std::unexpected(std::move(st).error());
      continue;
    }
    shut_ = true;
    if (err == SSL_ERROR_ZERO_RETURN) {
      close_notify_ = true;
      return 0;
    }
    if (err == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ERR_clear_error();
      return 0;
    }
    return core::Fail(core::Errorf("read answer: {}", Reason(err, saved, "connection closed")));
  }
}

bool TlsStream::StillOpen() {
  if (shut_ || SSL_pending(ssl_) > 0) return false;
  pollfd p{fd_.get(), POLLIN, 0};
  const int n = ::poll(&p, 1, 0);
  if (n == 0) return true;
  if (n < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  // Readable: a close_notify, stray data, or only TLS messages such as a
  // late session ticket, after which the connection is still good.
  ERR_clear_error();
  char c;
  size_t got = 0;
  const int rc = SSL_read_ex(ssl_, &c, 1, &got);
  const bool ok = rc != 1 && SSL_get_error(ssl_, rc) == SSL_ERROR_WANT_READ;
  ERR_clear_error();
  if (!ok) shut_ = true;
  return ok;
}

}  // namespace veltra::api

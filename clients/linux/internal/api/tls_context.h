// The TLS settings every connection of a transport shares: TLS 1.3 and
// nothing older, the trusted roots (the system's, loaded once per process
// and shared by every context, or a given file), the normal chain
// verification with the certificate pins checked on the chain it built,
// no session resumption (each connection makes a full handshake, so chain
// and pins are checked on each), and HTTP/1.1 offered by ALPN.
// The OpenSSL context is made at the first connection, not at start-up.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "core/error.h"

namespace veltra::api {

struct TlsSettings {
  std::vector<std::string> pins;  // base64 SHA-256 of a DER SubjectPublicKeyInfo
  bool pins_apply = true;         // false: the origin is not the pinned host
  std::string ca_file;            // empty: the system's trusted roots
};

class TlsContext {
 public:
  explicit TlsContext(TlsSettings settings) : settings_(std::move(settings)) {}
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // The shared context, made on the first call.
  core::Result<SSL_CTX*> Get();

 private:
  struct CtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  static int VerifyChain(X509_STORE_CTX* store, void* arg);

  TlsSettings settings_;
  std::mutex mu_;
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx_;
};

}  // namespace veltra::api

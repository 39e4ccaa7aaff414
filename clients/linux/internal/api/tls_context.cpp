#include "api/tls_context.h"

#include <openssl/x509_vfy.h>

#include "api/pins.h"
#include "api/system_roots.h"
#include "core/openssl.h"

namespace veltra::api {

// Runs in place of OpenSSL's own chain verification: the normal
// verification first (trusted roots, validity, purpose, the host name set
// on the connection), then the pins against the chain it built. A pin
// failure is told apart by its error code.
int TlsContext::VerifyChain(X509_STORE_CTX* store, void* arg) {
  const auto* self = static_cast<const TlsContext*>(arg);
  if (X509_verify_cert(store) != 1) return 0;
  if (!self->settings_.pins_apply) return 1;
  if (ChainMatchesPins(X509_STORE_CTX_get0_chain(store), self->settings_.pins)) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

core::Result<SSL_CTX*> TlsContext::Get() {
  std::lock_guard lock(mu_);
  if (ctx_) return ctx_.get();
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return core::Fail(core::OpenSSLError("tls: new context"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx.get(), &VerifyChain, this);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  // No SSL_OP_IGNORE_UNEXPECTED_EOF: with it OpenSSL reports an end of the
  // TCP stream without close_notify, even inside a record, as it reports
  // close_notify, and a body that runs to the close would be taken whole
  // when it was cut short. TlsStream::Read tells the two ends apart.
  static constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  if (SSL_CTX_set_alpn_protos(ctx.get(), kAlpn, sizeof kAlpn) != 0) {
    return core::Fail(core::OpenSSLError("tls: ALPN"));
  }
  if (!settings_.ca_file.empty()) {
    if (SSL_CTX_load_verify_file(ctx.get(), settings_.ca_file.c_str()) != 1) {
      return core::Fail(core::OpenSSLError("tls: load trusted roots from " + settings_.ca_file));
    }
  } else {
    auto roots = SystemRoots();
    if (!roots) return std::unexpected(std::move(roots).error());
    SSL_CTX_set1_cert_store(ctx.get(), *roots);
  }
  ctx_ = std::move(ctx);
  return ctx_.get();
}

}  // namespace veltra::api

#include "api/tls_context.h"

#include <stdlib.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "api/pins.h"
#include "core/files.h"
#include "core/openssl.h"

namespace veltra::api {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// The largest trusted roots' bundle read. Distributions' bundles are a few
// hundred KiB.
constexpr size_t kMaxRootsBundle = size_t{16} << 20;

// The bundle at SSL_CERT_FILE, or at OpenSSL's default file when that is
// unset, into `store`. It is read only when it is a regular file (a link is
// followed: Debian's default file is one) of at most kMaxRootsBundle, and
// parsed from memory: a FIFO there would block every request in the open,
// past its deadline, and a huge file would be held whole. Anything else
// is skipped, as a missing file is.
void AddRootsBundle(X509_STORE* store) {
  const char* env = secure_getenv(X509_get_default_cert_file_env());
  const std::string path = env != nullptr ? env : X509_get_default_cert_file();
  auto pem = core::ReadRegularFile(path, kMaxRootsBundle);
  if (!pem) return;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (infos == nullptr) return;
  // As OpenSSL's own file lookup loads it: each certificate and CRL.
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) (void)X509_STORE_add_cert(store, info->x509);
    if (info->crl != nullptr) (void)X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

// The system's trusted roots as OpenSSL's default verify paths give them:
// the bundle at its default file (AddRootsBundle) and the hashed folder at
// its default folder, each as SSL_CERT_FILE and SSL_CERT_DIR name them when
// set. Neither alone serves every distribution: the rpm family keeps
// bundles (cert.pem, ca-bundle.crt) and no hash links, others have only the
// links. The folder's files are read by OpenSSL's lookup, one at a time as
// a chain needs them. A missing file or folder is no error; a store
// without the roots a chain needs fails its handshake ("unable to get local
// issuer certificate").
//
// The bundle is parsed whole, once per process, at the first connection
// that needs it; every context shares the one store (OpenSSL locks it).
core::Result<X509_STORE*> SystemRoots() {
  static const auto roots = []() -> core::Result<std::unique_ptr<X509_STORE, StoreDeleter>> {
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    X509_LOOKUP* dir = store ? X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()) : nullptr;
    if (dir == nullptr) return core::Fail(core::OpenSSLError("tls: system trusted roots"));
    AddRootsBundle(store.get());
    // X509_FILETYPE_DEFAULT: the variable's path when it is set, else the
    // default one.
    (void)X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
    ERR_clear_error();
    return store;
  }();
  if (!roots) return std::unexpected(roots.error());
  return roots->get();
}

}  // namespace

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

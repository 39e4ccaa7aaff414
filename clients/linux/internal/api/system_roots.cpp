#include "api/system_roots.h"

#include <stdlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "core/files.h"
#include "core/openssl.h"

namespace veltra::api {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// The largest file of trusted roots read, the bundle or one of the
// folder's. Distributions' bundles are a few hundred KiB.
constexpr size_t kMaxRootsFile = size_t{16} << 20;

// Each certificate and CRL of a PEM text into `store`, as OpenSSL's own
// file lookup loads a file; how many there were.
int AddPem(X509_STORE* store, const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (infos == nullptr) return 0;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return added;
}

// The bundle at SSL_CERT_FILE, or at OpenSSL's default file when that is
// unset.
void AddRootsBundle(X509_STORE* store) {
  const char* env = secure_getenv(X509_get_default_cert_file_env());
  const std::string path = env != nullptr ? env : X509_get_default_cert_file();
  if (auto pem = core::ReadRegularFile(path, kMaxRootsFile)) (void)AddPem(store, *pem);
}

// The hashed folders: those SSL_CERT_DIR lists (separated by colons), or
// OpenSSL's default folder when it is unset.
std::vector<std::string> RootsFolders() {
  const char* env = secure_getenv(X509_get_default_cert_dir_env());
  std::string_view list = env != nullptr ? env : X509_get_default_cert_dir();
  std::vector<std::string> folders;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    if (const std::string_view one = list.substr(0, colon); !one.empty()) folders.emplace_back(one);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

// A lookup over hashed folders in place of OpenSSL's own, which opens the
// folder's files without looking at what they are. Asked for a subject, it
// reads "<folder>/<hash>.0", ".1", … (".r0", … for a CRL) up to the first
// that is missing or unreadable, in each folder in turn, through the same
// bounded reader as the bundle, adds what they hold to the store, and then
// answers from the store.
struct Folders {
  std::vector<std::string> paths;
};

void FreeFolders(X509_LOOKUP* lookup) {
  delete static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
  (void)X509_LOOKUP_set_method_data(lookup, nullptr);
}

int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if ((type != X509_LU_X509 && type != X509_LU_CRL) || name == nullptr) return 0;
  const auto* folders = static_cast<const Folders*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (folders == nullptr || store == nullptr) return 0;
  int hashed = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
  if (hashed == 0) {
    ERR_clear_error();
    return 0;
  }
  const std::string_view kind = type == X509_LU_CRL ? "r" : "";
  for (const std::string& folder : folders->paths) {
    for (unsigned n = 0;; ++n) {
      auto pem = core::ReadRegularFile(fmt::format("{}/{:08x}.{}{}", folder, hash, kind, n), kMaxRootsFile);
      if (!pem || AddPem(store, *pem) == 0) break;
    }
  }
  ERR_clear_error();

  // X509_OBJECT_set1_* take a reference and so does our caller once we
  // return: the first is given back, the store keeps the object alive.
  int found = 0;
  if (X509_STORE_lock(store) != 1) return 0;
  if (X509_OBJECT* obj = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name)) {
    if (type == X509_LU_X509) {
      X509* cert = X509_OBJECT_get0_X509(obj);
      found = X509_OBJECT_set1_X509(ret, cert);
      if (found == 1) X509_free(cert);
    } else {
      X509_CRL* crl = X509_OBJECT_get0_X509_CRL(obj);
      found = X509_OBJECT_set1_X509_CRL(ret, crl);
      if (found == 1) X509_CRL_free(crl);
    }
  }
  (void)X509_STORE_unlock(store);
  return found == 1 ? 1 : 0;
}

X509_LOOKUP_METHOD* HashedFolders() {
  // Made once and kept for the life of the process, as the store is.
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("veltra hashed folders");
    if (m != nullptr &&
        (X509_LOOKUP_meth_set_free(m, &FreeFolders) != 1 || X509_LOOKUP_meth_set_get_by_subject(m, &BySubject) != 1)) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

core::Result<X509_STORE*> SystemRoots() {
  static const auto roots = []() -> core::Result<std::unique_ptr<X509_STORE, StoreDeleter>> {
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    X509_LOOKUP_METHOD* method = HashedFolders();
    X509_LOOKUP* dir = store && method ? X509_STORE_add_lookup(store.get(), method) : nullptr;
    auto folders = std::make_unique<Folders>(Folders{RootsFolders()});
    if (dir == nullptr || X509_LOOKUP_set_method_data(dir, folders.get()) != 1) {
      return core::Fail(core::OpenSSLError("tls: system trusted roots"));
    }
    (void)folders.release();  // the lookup's now, freed with it
    AddRootsBundle(store.get());
    ERR_clear_error();
    return store;
  }();
  if (!roots) return std::unexpected(roots.error());
  return roots->get();
}

}  // namespace veltra::api

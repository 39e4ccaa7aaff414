#include "core/openssl.h"

#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

namespace veltra::core {

Error OpenSSLError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return Errorf("{}: {}", what, buf);
}

void LoadSystemOpenSSLConfig() {
  // Both folders are fixed when OpenSSL is built; no variable changes them.
  const char* config_dir = OPENSSL_info(OPENSSL_INFO_CONFIG_DIR);
  const char* modules_dir = OPENSSL_info(OPENSSL_INFO_MODULES_DIR);
  // Before the configuration, which may activate providers as it loads.
  if (modules_dir != nullptr) (void)OSSL_PROVIDER_set_default_search_path(nullptr, modules_dir);
  OPENSSL_INIT_SETTINGS* settings = config_dir != nullptr ? OPENSSL_INIT_new() : nullptr;
  const bool named = settings != nullptr && OPENSSL_INIT_set_config_filename(
                                                settings, (std::string(config_dir) + "/openssl.cnf").c_str()) == 1;
  // Without the file's name, no configuration at all: OpenSSL then never
  // reads one.
  (void)OPENSSL_init_crypto(named ? OPENSSL_INIT_LOAD_CONFIG : OPENSSL_INIT_NO_LOAD_CONFIG, named ? settings : nullptr);
  OPENSSL_INIT_free(settings);
  ERR_clear_error();
}

}  // namespace veltra::core

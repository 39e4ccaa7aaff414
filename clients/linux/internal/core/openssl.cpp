#include "core/openssl.h"

#include <string>

#include <openssl/err.h>

namespace veltra::core {

Error OpenSSLError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return Errorf("{}: {}", what, buf);
}

}  // namespace veltra::core

/*
 * Joins build settings with fixed or given parts into addresses, anew on each call.
 */
#include "ui/tui/kit/site.h"

#include "veltra/build_settings.h"

namespace veltra::tui {

std::string sitePage(std::string_view path) {
  // Trailing slashes are dropped because the path brings its own, as "/app-tos/" does.
  std::string base(settings::kWebSite);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

std::string supportEmail() { return "support@" + std::string(settings::kRecoveryMailDomain); }

std::string examplePlaceholderEmail() { return "you@" + std::string(settings::kRecoveryMailDomain); }

}  // namespace veltra::tui

/*
 * Finds the tools and the connected keys, and turns failures into text for the user. Errors are
 * matched by sentinel with Is, so the code that raises them must keep the sentinel attached for
 * Describe to choose the right sentence.
 */
#include "passkey/passkey.h"

#include <limits.h>
#include <unistd.h>

#include "core/process.h"
#include "core/text.h"
#include "passkey/tools.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {

core::Status Available() {
  for (const char* tool : {"fido2-token", "fido2-assert", "fido2-cred"}) {
    if (!core::LookPath(tool)) return core::Fail(missingTool(tool));
  }
  return {};
}

core::Result<std::vector<Device>> Devices() {
  // No deadline is passed, so the listing runs without a time limit.
  auto out = run(std::nullopt, "fido2-token", {"-L"}, "");
  if (!out) return core::Fail(out.error());
  std::vector<Device> devices;
  for (const std::string& line : nonEmptyLines(*out)) {
    size_t colon = line.find(':');
    // Splitting at the first colon keeps later ones in the description: "/dev/hidraw0: a:b" gives
    // "/dev/hidraw0" and "a:b". Lines that do not start with a path are passed over.
    if (colon == std::string::npos || !line.starts_with('/')) continue;
    devices.push_back({line.substr(0, colon), std::string(core::TrimSpace(std::string_view(line).substr(colon + 1)))});
  }
  // A successful result therefore holds at least one device.
  if (devices.empty()) return core::Fail(kErrNoDevice);
  return devices;
}

core::Error Describe(const core::Error& err) {
  const std::string account_page = std::string(settings::kWebApp) + "/app/config/account";
  if (err.Is(kErrToolsMissing)) return ToolMissingError(err);
  if (err.Is(kErrNoDevice)) return core::Error("no security key detected. Plug it in and try again");
  if (err.Is(kErrCancelled)) return core::Error("the security key was not touched in time");
  if (err.Is(kErrNotOnKey)) {
    return core::Errorf(
        "this account's passkeys are not on the connected security key.\n"
        "  A passkey stored on a phone or in a password manager has to be used at {}",
        account_page);
  }
  if (err.Is(kErrNotSecurityKey)) {
    return core::Errorf("this passkey cannot be used from a terminal.\n  Sign in at {} instead", account_page);
  }
  return err;
}

core::Error ToolMissingError(const core::Error& err) { return core::Errorf("{}.\n  {}", err.Message(), kInstallHint); }

std::string DefaultName() {
  // The buffer is zeroed and its last byte is withheld from gethostname, so the name is terminated
  // even if it was cut short.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Security key";
  return std::string("Security key on ") + host;
}

}  // namespace veltra::passkey

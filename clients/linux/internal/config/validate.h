// The rules every user-entered value passes before it is stored or sent,
// and the DNS resolver presets. Each validator returns the normalised value
// to store, or an error (and then the caller keeps the previous value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::config {

inline constexpr std::string_view kDefaultDNS = "10.0.0.1";

struct DNSPreset {
  std::string Key;
  std::string Name;
  std::string Address;  // empty for "custom"
  std::string Note;
};

// default, cloudflare, google, quad9, custom — in that order.
const std::vector<DNSPreset>& DNSPresets();
// "system", "dark", "light".
const std::vector<std::string>& Themes();

// The preset whose address is `addr` ("default" when empty, "custom" when
// no preset has it).
std::string DNSPresetFor(std::string_view addr);
// "Name (address)", e.g. "Google (8.8.8.8)" or "Custom (192.0.2.1)".
std::string DNSPresetLabel(std::string_view addr);

// The whole text is a server identifier: letters, digits and hyphens, at
// least one. The command line, the server picker and a switch handed to a
// running connect take exactly these.
bool IsServerID(std::string_view text);
// The whole text is an exit country: two capital letters.
bool IsCountryCode(std::string_view text);

core::Result<std::string> ValidateDNSServer(std::string_view text);
// The address in canonical form when it may be sent to the service as a
// custom resolver; empty for private, loopback, unspecified and link-local
// addresses and for text that is no address.
std::string PublicDNS(std::string_view addr);
// "" (cleared) for empty, off or none.
core::Result<std::string> ValidateExitCountry(std::string_view text);
// "" (the API picks) for empty, auto, off or none.
core::Result<std::string> ValidateServerID(std::string_view text);
core::Result<std::string> ValidateSplitApp(std::string_view text);
core::Result<std::string> ValidateEmail(std::string_view text);
core::Result<std::string> ValidateTOTPCode(std::string_view text);
// "" (follow the system) for empty.
core::Result<std::string> ValidateTheme(std::string_view text);
core::Status ValidatePassword(std::string_view text);
// Lower case without any white space; a bare name gets the service's mail
// domain.
std::string NormalizeRecoveryEmail(std::string_view text);
// The check of the configured API address; every address is accepted.
core::Status CheckAPIEndpoint();

}  // namespace veltra::config

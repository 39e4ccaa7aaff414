// The places an installation of veltra-vpn puts things.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::uninstall {

// What the tarball installer puts under /usr/local; always looked for.
inline constexpr std::array<std::string_view, 3> kTarballFiles = {
    "/usr/local/bin/veltra-vpn", "/usr/local/share/veltra-vpn", "/usr/local/share/applications/veltra-vpn.desktop"};

// What a distribution package installs; looked for only when no package
// manager owns the program (then they are leftovers).
inline constexpr std::array<std::string_view, 3> kPackageFiles = {"/usr/lib/veltra-vpn", "/usr/share/veltra-vpn",
                                                                  "/usr/share/applications/veltra-vpn.desktop"};

// State and configuration of the program and its helpers; always looked for.
inline constexpr std::array<std::string_view, 6> kLeftovers = {
    "/etc/veltra-vpn", "/var/lib/veltra-vpn",    "/var/run/veltra-vpn",
    "/run/veltra-vpn", "/run/veltra-vpn.status", "/etc/apparmor.d/local/wg-quick"};

// The icons earlier releases installed: every size under both prefixes.
std::vector<std::string> legacyIcons();

}  // namespace veltra::uninstall

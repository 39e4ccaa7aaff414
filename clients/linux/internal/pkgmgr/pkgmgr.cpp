/*
 * Words the advice shown when a command or a release package has to be installed. The package
 * manager is found by probing the host's search path against a fixed table, and the row found
 * supplies the command text. The elevation prefix comes from the same host object, so a hint fits
 * both the manager and the user's way to root. When no row matches, the hints fall back to general
 * wording.
 */
#include "pkgmgr/pkgmgr.h"

#include "privilege/helper.h"

namespace veltra::pkgmgr {
namespace {

const Distro* DetectDistro(const privilege::Host& h) {
  // The first row whose probe command is found wins, so the table order decides on a machine with
  // several managers. The pointer stays valid because the table is a static that is never changed.
  for (const auto& d : Distros()) {
    if (h.look_path(d.ProbeCommand)) return &d;
  }
  return nullptr;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, since an empty string is found at every position.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

}  // namespace

const std::vector<Distro>& Distros() {
  // dnf has to stay ahead of yum: where both commands exist, the dnf row is the one to use. A
  // Packages value may name several packages separated by blanks, as in the apk row, because it is
  // pasted into the command unchanged.
  static const std::vector<Distro> table = {
      {"apt-get",
       "apt",
       "apt install",
       "apt install ./<pkg>.deb",
       "Install it with: @sudo@apt install openresolv, or enable systemd-resolved.",
       {{"wg-quick", "wireguard-tools"}, {"nft", "nftables"}, {"ip", "iproute2"}}},
      {"dnf",
       "dnf",
       "dnf install",
       "dnf install ./<pkg>.rpm",
       "Enable systemd-resolved, or install openresolv from EPEL.",
       {{"wg-quick", "wireguard-tools"}, {"nft", "nftables"}, {"ip", "iproute"}}},
      {"yum",
       "yum",
       "yum install",
       "yum install ./<pkg>.rpm",
       "Enable systemd-resolved, or install openresolv from EPEL.",
       {{"wg-quick", "wireguard-tools"}, {"nft", "nftables"}, {"ip", "iproute"}}},
      {"zypper",
       "zypper",
       "zypper install",
       "zypper install ./<pkg>.rpm",
       "Install it with: @sudo@zypper install openresolv, or enable systemd-resolved.",
       {{"wg-quick", "wireguard-tools"}, {"nft", "nftables"}, {"ip", "iproute2"}}},
      {"pacman",
       "pacman",
       "pacman -S",
       "pacman -U ./<pkg>.pkg.tar.zst",
       "Install it with: @sudo@pacman -S openresolv, or enable systemd-resolved.",
       {{"wg-quick", "wireguard-tools"}, {"nft", "nftables"}, {"ip", "iproute2"}}},
      {"apk",
       "apk",
       "apk add",
       "",
       "Install it with: @sudo@apk add openresolv.",
       {{"wg-quick", "wireguard-tools wireguard-tools-wg-quick"}, {"nft", "nftables"}, {"ip", "iproute2"}}},
  };
  return table;
}

std::string InstallHint(const std::string& command, const privilege::Host& h) {
  const Distro* d = DetectDistro(h);
  if (d == nullptr) {
    if (command == "resolvconf") return "Install openresolv, or enable systemd-resolved.";
    return "Install the package that provides " + command + " with your distro's package manager.";
  }
  // The prefix is joined without a separator, so it carries its own trailing blank: "sudo " + "dnf
  // install" + " " + "iproute". For root it is empty.
  const std::string prefix = privilege::Prefix(h);
  // resolvconf is answered from its own field because the advice may be to enable a service
  // instead; no Packages map lists it.
  if (command == "resolvconf" && !d->ResolverHint.empty()) return ReplaceAll(d->ResolverHint, "@sudo@", prefix);
  if (auto it = d->Packages.find(command); it != d->Packages.end()) {
    return "Install it with: " + prefix + d->Install + " " + it->second;
  }
  return "Install the package that provides " + command + " with " + d->ManagerName + ".";
}

std::string LocalInstallHint(const privilege::Host& h) {
  const std::string prefix = privilege::Prefix(h);
  if (const Distro* d = DetectDistro(h)) {
    // The apk row has no command for a downloaded file, so the hint turns to the archive.
    if (d->LocalInstall.empty()) return "unpack the .tar.gz and run its install.sh";
    return "install it (" + prefix + d->LocalInstall + ")";
  }
  // With no manager known, both common package formats are offered, each with the prefix.
  return "install it (" + prefix + "apt install ./<pkg>.deb / " + prefix + "dnf install ./<pkg>.rpm)";
}

std::string InstallHint(const std::string& command) { return InstallHint(command, *privilege::CurrentHost()); }
std::string LocalInstallHint() { return LocalInstallHint(*privilege::CurrentHost()); }

}  // namespace veltra::pkgmgr

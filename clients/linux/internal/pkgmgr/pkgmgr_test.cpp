/*
 * Checks the exact wording of both install hints on made-up machines. Each case names the managers
 * on the search path and the way to get root, builds a fake host from them and compares the whole
 * sentence, so a change to the table's texts or to the prefix shows up here. Nothing depends on
 * the machine that runs the tests.
 */
#include "pkgmgr/pkgmgr.h"

#include <gtest/gtest.h>

#include "privilege/fake_host_testing.h"

namespace veltra::pkgmgr {
namespace {

// kNone is an ordinary user with neither sudo nor doas on the search path; its hints are expected
// without a prefix, the same as for root.
enum class Elevation { kRoot, kSudo, kDoas, kNone };

// A machine with these managers on PATH and this way to get root.
privilege::FakeMachine Machine(std::vector<std::string> managers, Elevation e) {
  privilege::FakeMachine m;
  // Any user id other than 0 would do for the cases without root.
  m.euid = e == Elevation::kRoot ? 0 : 1000;
  for (const auto& name : managers) m.path[name] = "/usr/bin/" + name;
  if (e == Elevation::kSudo) m.path["sudo"] = "/usr/bin/sudo";
  if (e == Elevation::kDoas) m.path["doas"] = "/usr/bin/doas";
  return m;
}

TEST(InstallHint, PerManagerAndPrefix) {
  // The cases cover each way an answer is chosen: a listed package, the resolvconf hint with and
  // without the prefix marker, a command the row does not list ("resolvectl" on pacman), and no
  // manager at all. The last two list managers against the table's order, to show that the table
  // decides and not the order given.
  struct {
    std::vector<std::string> managers;
    Elevation elevation;
    std::string command, want;
  } cases[] = {
      {{"dnf"}, Elevation::kSudo, "ip", "Install it with: sudo dnf install iproute"},
      {{"dnf"}, Elevation::kRoot, "ip", "Install it with: dnf install iproute"},
      {{"apk"}, Elevation::kDoas, "wg-quick", "Install it with: doas apk add wireguard-tools wireguard-tools-wg-quick"},
      {{"apt-get"},
       Elevation::kSudo,
       "resolvconf",
       "Install it with: sudo apt install openresolv, or enable systemd-resolved."},
      {{"apt-get"},
       Elevation::kRoot,
       "resolvconf",
       "Install it with: apt install openresolv, or enable systemd-resolved."},
      {{"dnf"}, Elevation::kSudo, "resolvconf", "Enable systemd-resolved, or install openresolv from EPEL."},
      {{}, Elevation::kSudo, "resolvconf", "Install openresolv, or enable systemd-resolved."},
      {{"pacman"}, Elevation::kSudo, "resolvectl", "Install the package that provides resolvectl with pacman."},
      {{}, Elevation::kSudo, "nft", "Install the package that provides nft with your distro's package manager."},
      {{"zypper"}, Elevation::kNone, "nft", "Install it with: zypper install nftables"},
      // First row wins: apt over dnf, dnf over yum.
      {{"dnf", "apt-get"}, Elevation::kSudo, "ip", "Install it with: sudo apt install iproute2"},
      {{"yum", "dnf"}, Elevation::kSudo, "ip", "Install it with: sudo dnf install iproute"},
  };
  for (auto& c : cases) {
    auto m = Machine(c.managers, c.elevation);
    // The command is printed on failure because the cases have no names.
    EXPECT_EQ(InstallHint(c.command, m.MakeHost()), c.want) << c.command;
  }
}

TEST(LocalInstallHint, PerManagerAndPrefix) {
  // apk stands for the row without a local install command, and the two cases without a manager
  // show the prefix placed before both commands, or before neither for root.
  struct {
    std::vector<std::string> managers;
    Elevation elevation;
    std::string want;
  } cases[] = {
      {{"apk"}, Elevation::kSudo, "unpack the .tar.gz and run its install.sh"},
      {{"pacman"}, Elevation::kDoas, "install it (doas pacman -U ./<pkg>.pkg.tar.zst)"},
      {{}, Elevation::kSudo, "install it (sudo apt install ./<pkg>.deb / sudo dnf install ./<pkg>.rpm)"},
      {{}, Elevation::kRoot, "install it (apt install ./<pkg>.deb / dnf install ./<pkg>.rpm)"},
  };
  for (auto& c : cases) {
    auto m = Machine(c.managers, c.elevation);
    EXPECT_EQ(LocalInstallHint(m.MakeHost()), c.want);
  }
}

}  // namespace
}  // namespace veltra::pkgmgr

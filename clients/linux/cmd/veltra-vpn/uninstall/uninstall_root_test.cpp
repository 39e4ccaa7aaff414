// uninstall as root for real, each run in a mount and network namespace of
// its own: /run and /usr/local are fresh tmpfs mounts, and /etc, /var/lib,
// /usr/bin, /usr/lib and /usr/share are overlays whose changes land in a
// scratch directory, so the host's files, ruleset and interfaces are never
// touched (a package install puts the program in /usr/bin, which other
// tests running meanwhile would find on the host's PATH).
// The programs that would reach beyond the namespace (systemctl, keyctl,
// runuser, apparmor_parser, the desktop cache tools) are stand-ins that
// record how they were called.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "uninstall/uninstall.h"
#include "veltra-vpn/cli_testing.h"

namespace veltra::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::CliResult;
using clitest::CliRun;

bool HaveOverlay() {
  std::ifstream in("/proc/filesystems");
  std::string line;
  while (std::getline(in, line)) {
    if (line.ends_with("\toverlay")) return true;
  }
  return false;
}

class UninstallRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    for (const char* tool : {"unshare", "nft", "ip", "setpriv", "flock"}) VELTRA_REQUIRE_TOOL(tool);
    VELTRA_REQUIRE(HaveOverlay(), "needs overlay mounts");
    // Other users reach the stand-ins and the home below the scratch root.
    fs::permissions(tmp_.path(), fs::perms(0755));
    fs::create_directories(bin_);
    fs::permissions(bin_, fs::perms(0755));
    fs::create_directories(home_ / ".config" / "veltra-vpn");
    for (const char* tool :
         {"systemctl", "keyctl", "runuser", "apparmor_parser", "gtk-update-icon-cache", "update-desktop-database"}) {
      Stub(tool, "echo \"$(basename \"$0\") $*\" >> " + log_.string());
    }
    // No WireGuard interface here: wg-quick down removes what stands in
    // for one.
    Stub("wg-quick", "ip link delete veltravpn0 2>/dev/null; exit 0");
    std::ofstream(tmp_.path() / "apparmor-override") << uninstall::kAppArmorOverrideText;
  }

  void Stub(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }

  // The namespace's private mounts (the run stops at once when one fails,
  // before anything is removed), then `script` with $VVPN, the stand-ins
  // first on PATH and HOME.
  std::string Prelude() const {
    // Each run starts from the host's files: overlays of its own.
    const fs::path overlay = tmp_.path() / ("overlay" + std::to_string(++runs_));
    // The cgroup tree too: the split tunnel's cgroup is host-wide, and one
    // of another test's must not be seen, let alone removed.
    std::string s =
        "set -e; mount -t tmpfs -o mode=0755 tmpfs /run; mount -t tmpfs -o mode=0755 tmpfs /usr/local; "
        "mount -t tmpfs tmpfs /sys/fs/cgroup; ";
    for (const char* dir : {"etc", "var/lib", "usr/bin", "usr/lib", "usr/share"}) {
      const fs::path upper = overlay / dir / "upper", work = overlay / dir / "work";
      fs::create_directories(upper);
      fs::create_directories(work);
      s += std::string("mount -t overlay overlay -o lowerdir=/") + dir + ",upperdir=" + upper.string() +
           ",workdir=" + work.string() + " /" + dir + "; ";
    }
    s += "[ \"$(stat -f -c %T /usr/local)\" = tmpfs ] && [ \"$(stat -f -c %T /etc)\" = overlayfs ] && "
         "[ \"$(stat -f -c %T /usr/bin)\" = overlayfs ]; ";
    s += "ip link set lo up; mkdir -p /run/veltra-vpn; export HOME=" + home_.string() + " PATH=" + bin_.string() +
         ":/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin VVPN=" VELTRA_CLI_PATH " SCRATCH=" + tmp_.path().string() +
         "; set +e; ";
    return s;
  }

  std::vector<std::string> Namespace(const std::string& script) const {
    return {"unshare", "--mount", "--net", "--propagation", "private", "sh", "-c", Prelude() + script};
  }

  core::RunResult Run(const std::string& script) const {
    auto r = core::Run(Namespace(script));
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? *r : core::RunResult{};
  }

  // A tarball install with every file the uninstaller knows, the program
  // itself a copy of the built one.
  static constexpr const char* kStageTarball =
      "mkdir -p /usr/local/bin /usr/local/share/veltra-vpn /usr/local/share/applications "
      "/usr/local/share/icons/hicolor/48x48/apps /etc/veltra-vpn /var/lib/veltra-vpn /etc/systemd/system "
      "/etc/apparmor.d/local; "
      "cp \"$VVPN\" /usr/local/bin/veltra-vpn; echo png > /usr/local/share/veltra-vpn/icon.png; "
      "printf '[Desktop Entry]\\nExec=veltra-vpn\\n' > /usr/local/share/applications/veltra-vpn.desktop; "
      "echo png > /usr/local/share/icons/hicolor/48x48/apps/veltra-vpn.png; echo '{}' > /run/veltra-vpn.status; "
      "echo '[Unit]' > /etc/systemd/system/veltra-vpn.service; "
      "cp \"$SCRATCH/apparmor-override\" /etc/apparmor.d/local/wg-quick; echo 'profile wg-quick {}' > "
      "/etc/apparmor.d/wg-quick; "
      "printf '[options]\\nArchitecture = auto\\n\\n[veltra-vpn]\\nServer = https://example.invalid/$arch\\n\\n"
      "[core]\\nInclude = /etc/pacman.d/mirrorlist\\n' > /etc/pacman.conf; ";

  // What the staged install leaves: a checksum of names, modes and contents.
  static constexpr const char* kChecksum =
      "(find /usr/local /etc/veltra-vpn /etc/systemd /etc/apparmor.d /etc/pacman.conf /var/lib/veltra-vpn /run "
      "$HOME -printf '%p %m %s %T@\\n' | sort; cat /etc/pacman.conf) | sha256sum";

  fs::path Config() const { return home_ / ".config" / "veltra-vpn"; }
  std::string Log() const { return veltra::testing::ReadFile(log_); }

  veltra::testing::TempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path home_ = tmp_.path() / "home";
  fs::path log_ = tmp_.path() / "ran.log";
  mutable int runs_ = 0;
};

// /var/run, a link to /run on most systems, is not another place: the
// runtime folder is listed once, where it is.
std::string PlanOfTheStagedTarball() {
  return "\n  Uninstall Veltra VPN\n  Installed by the tarball installer\n\n"
         "  - delete /usr/local/bin/veltra-vpn\n  - delete /usr/local/share/veltra-vpn\n"
         "  - delete /usr/local/share/applications/veltra-vpn.desktop\n  - delete /etc/veltra-vpn\n"
         "  - delete /var/lib/veltra-vpn\n"
         "  - delete /run/veltra-vpn\n  - delete /run/veltra-vpn.status\n  - delete /etc/apparmor.d/local/wg-quick\n"
         "  - delete /usr/local/share/icons/hicolor/48x48/apps/veltra-vpn.png\n"
         "  - delete /etc/systemd/system/veltra-vpn.service\n"
         "  - remove the [veltra-vpn] section from /etc/pacman.conf\n";
}

TEST_F(UninstallRoot, ATarballInstallIsRemovedForReal) {
  auto r = Run(std::string(kStageTarball) + "/usr/local/bin/veltra-vpn uninstall --yes -h >/dev/null; echo help=$?; " +
               kChecksum +
               "; ls -i /etc/pacman.conf | cut -d' ' -f1; "
               "/usr/local/bin/veltra-vpn uninstall --yes; echo rc=$?; "
               "ls -d /usr/local/bin/veltra-vpn /usr/local/share/* /usr/local/share/icons/hicolor/48x48/apps/* "
               "/etc/veltra-vpn /var/lib/veltra-vpn /run/veltra-vpn /run/veltra-vpn.status "
               "/etc/systemd/system/veltra-vpn.service /etc/apparmor.d/local/wg-quick 2>/dev/null; echo ---; ls -i "
               "/etc/pacman.conf | cut -d' ' -f1; "
               "cat /etc/pacman.conf; ls -d $HOME/.config/veltra-vpn");
  const std::string out = r.out;
  ASSERT_TRUE(out.starts_with("help=0\n")) << out;
  const std::string plan =
      PlanOfTheStagedTarball() + "\n  Your sign-in and settings are kept (add --purge to remove them too).\n\n";
  const std::string done =
      "  Veltra VPN has been uninstalled.\n\n"
      "  Your sign-in and settings were kept. Remove them with: veltra-vpn uninstall --purge\n\n"
      "rc=0\n";
  EXPECT_NE(out.find(plan + done), std::string::npos) << out;
  // Only the desktop folders themselves are left of /usr/local/share, and
  // pacman.conf lost exactly the section, by a replacement.
  EXPECT_NE(out.find("rc=0\n/usr/local/share/applications\n/usr/local/share/icons\n---\n"), std::string::npos) << out;
  const std::string conf_after =
      "[options]\nArchitecture = auto\n\n[core]\nInclude = /etc/pacman.d/mirrorlist\n" + Config().string() + "\n";
  EXPECT_TRUE(out.ends_with(conf_after)) << out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Log(),
            "systemctl disable --now veltra-vpn.service\n"
            "systemctl daemon-reload\n"
            "apparmor_parser -r /etc/apparmor.d/wg-quick\n"
            "gtk-update-icon-cache /usr/local/share/icons/hicolor\n"
            "update-desktop-database /usr/local/share/applications\n"
            "gtk-update-icon-cache /usr/share/icons/hicolor\n"
            "update-desktop-database /usr/share/applications\n");
  // The inode of pacman.conf before and after: replaced, not rewritten in
  // place.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u);
  const std::string inode_before = lines[2];
  const auto sep = std::find(lines.begin(), lines.end(), "---");
  ASSERT_NE(sep, lines.end());
  EXPECT_NE(*(sep + 1), inode_before);
}

TEST_F(UninstallRoot, ADryRunChangesNothing) {
  // As root, and as an ordinary user who is never asked for a password:
  // the sudo stand-in fails the run if it is called.
  Stub("sudo", "echo ELEVATED; exit 99");
  auto r = Run(std::string(kStageTarball) + kChecksum + "; \"$VVPN\" uninstall --dry-run; echo rc=$?; " + kChecksum +
               "; setpriv --reuid=65534 --regid=65534 --clear-groups \"$VVPN\" uninstall --dry-run --purge; "
               "echo rc=$?; " +
               kChecksum);
  std::istringstream in(r.out);
  std::string first;
  std::getline(in, first);
  const std::string plan = PlanOfTheStagedTarball();
  const std::string kept = "\n  Your sign-in and settings are kept (add --purge to remove them too).\n\n";
  const std::string dry = "  Dry run — nothing was changed.\n\n";
  const std::string purge_note = "\n  Note: settings belonging to other user accounts are left alone\n\n";
  // The user's own settings directory is in the ordinary user's plan.
  const std::string user_plan = plan + "  - delete " + Config().string() + " (your sign-in and settings)\n";
  EXPECT_EQ(r.out, first + "\n" + plan + kept + dry + "rc=0\n" + first + "\n" + user_plan + purge_note + dry +
                       "rc=0\n" + first + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Log(), "");

  // Nothing installed: only the not-installed line.
  auto none = Run("rm -rf /run/veltra-vpn; \"$VVPN\" uninstall --dry-run; echo rc=$?");
  EXPECT_EQ(none.out, "\n  Veltra VPN is not installed on this machine.\n\nrc=0\n");
}

// The build's own install, as a release is installed by hand: both programs
// go to the prefix's bin, and the uninstaller finds the program there and
// nothing else of it (sigvet is a program of its own, not Veltra VPN's).
TEST_F(UninstallRoot, TheBuildsInstallIsFoundWhereItWent) {
  VELTRA_REQUIRE_TOOL("cmake");
  struct Case {
    std::string prefix;
    std::string path;  // put in front of PATH
    const char* installed_by;
  } cases[] = {
      {"/usr/local", "", "the tarball installer"},
      // A home in folders only root can change (the test's own is below
      // the temporary folder, which anyone can, and a copy there is left).
      {"/opt/home/.local", "", "a binary copied by hand"},
      {"/opt/veltra", "/opt/veltra/bin:", "a binary copied by hand"},
  };
  const std::string build = VELTRA_BINARY_DIR;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    // The manifest cmake writes into the build folder lands in a scratch
    // layer over it.
    const fs::path layer = tmp_.path() / ("build-layer" + std::to_string(++runs_));
    fs::create_directories(layer / "upper");
    fs::create_directories(layer / "work");
    auto r = Run("mount -t tmpfs -o mode=0755 tmpfs /opt && mount -t overlay overlay -o lowerdir=" + build +
                 ",upperdir=" + (layer / "upper").string() + ",workdir=" + (layer / "work").string() + " " + build +
                 " || exit 1; rm -rf /run/veltra-vpn; cmake --install " + build + " --prefix " + c.prefix +
                 " >/dev/null || exit 1; sort " + build + "/install_manifest.txt; echo; HOME=/opt/home PATH=" + c.path +
                 "$PATH " + c.prefix + "/bin/veltra-vpn uninstall --dry-run");
    const std::string bin = c.prefix + "/bin/";
    EXPECT_EQ(r.out, bin + "sigvet\n" + bin + "veltra-vpn\n\n\n  Uninstall Veltra VPN\n  Installed by " +
                         c.installed_by + "\n\n  - delete " + bin +
                         "veltra-vpn\n\n  Your sign-in and settings are kept (add --purge to remove them too).\n\n"
                         "  Dry run \u2014 nothing was changed.\n\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(UninstallRoot, APackageInstallIsHandedOverToThePackageManager) {
  Stub("dpkg-query", "[ \"$*\" = '-W -f=${db:Status-Status} veltra-vpn' ] && printf installed");
  Stub("apt-get",
       "echo \"apt-get $*\" >> " + log_.string() + "; rm -f /usr/bin/veltra-vpn; echo 'Removing veltra-vpn'");
  auto r =
      Run("cp \"$VVPN\" /usr/bin/veltra-vpn; echo deb > /etc/apt/sources.list.d/veltra-vpn.list; "
          "/usr/bin/veltra-vpn uninstall --yes --purge; echo rc=$?; ls /usr/bin/veltra-vpn "
          "/etc/apt/sources.list.d/veltra-vpn.list " +
          Config().string() + " 2>&1 | wc -l");
  const std::string want =
      "\n  Uninstall Veltra VPN\n  Installed by the apt package\n\n"
      "  - run: apt-get purge -y veltra-vpn\n"
      "  - delete /run/veltra-vpn\n"
      "  - delete /etc/apt/sources.list.d/veltra-vpn.list (Veltra package repository)\n"
      "  - delete " +
      Config().string() +
      " (your sign-in and settings)\n\n"
      "  Note: settings belonging to other user accounts are left alone\n\n"
      "  Handing over to apt...\n\n"
      "Removing veltra-vpn\n"
      "\nVeltra VPN has been uninstalled.\n"
      "rc=0\n3\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Log(),
            "keyctl purge user veltra-vpn:token-key\n"
            "gtk-update-icon-cache /usr/local/share/icons/hicolor\n"
            "update-desktop-database /usr/local/share/applications\n"
            "gtk-update-icon-cache /usr/share/icons/hicolor\n"
            "update-desktop-database /usr/share/applications\n"
            "apt-get purge -y veltra-vpn\n")
      << "the package manager runs last, after the hand-over";

  // What could not be removed is a warning above the hand-over, which
  // still happens.
  const std::string list = "/etc/apt/sources.list.d/veltra-vpn.list";
  auto busy = Run("cp \"$VVPN\" /usr/bin/veltra-vpn; echo deb > " + list + "; mount --bind " + list + " " + list +
                  "; /usr/bin/veltra-vpn uninstall --yes; echo rc=$?; cat " + list);
  EXPECT_EQ(busy.err, "Warning: could not remove " + list + ": unlinkat " + list + ": device or resource busy\n");
  EXPECT_TRUE(
      busy.out.ends_with("  Handing over to apt...\n\nRemoving veltra-vpn\n\nVeltra VPN has been uninstalled.\n"
                         "rc=0\ndeb\n"))
      << busy.out;
}

// The purge acts for the user who raised the command: the keyring purge by
// their name (their home is named otherwise), and their settings removed
// with their rights, so a link in the home cannot make root delete another
// user's files.
TEST_F(UninstallRoot, PurgeActsForTheInvokingUser) {
  const fs::path home = tmp_.path() / "homes" / "not-the-name";
  fs::create_directories(home / ".config" / "veltra-vpn");
  std::ofstream(home / ".config" / "veltra-vpn" / "config.json") << "{}";
  const fs::path victim = tmp_.path() / "victim";
  fs::create_directories(victim / "veltra-vpn");
  std::ofstream(victim / "veltra-vpn" / "keep") << "keep";
  fs::permissions(tmp_.path() / "homes", fs::perms(0755));
  const std::string user = "echo 'vvtest:x:4321:4321::" + home.string() +
                           ":/bin/sh' >> /etc/passwd; echo 'vvtest:x:4321:' >> /etc/group; chown -R 4321:4321 " +
                           home.string() + "; export SUDO_USER=vvtest SUDO_UID=4321 HOME=/root; ";
  auto r = Run(user + "\"$VVPN\" uninstall --yes --purge; echo rc=$?; ls -A " + home.string() + "/.config");
  EXPECT_TRUE(r.out.ends_with("rc=0\n")) << r.out << "\nthe settings directory is gone";
  EXPECT_EQ(r.err, "");
  EXPECT_NE(Log().find("keyctl purge user veltra-vpn:token-key\nrunuser -u vvtest -- keyctl purge user "
                       "veltra-vpn:token-key\n"),
            std::string::npos)
      << Log();

  // ~/.config pointing at a directory of someone else's: the settings are
  // looked for where the user's link leads, and removed from there only as
  // the user could.
  fs::remove_all(home / ".config");
  fs::create_directory_symlink(victim, home / ".config");
  auto linked = Run(user + "\"$VVPN\" uninstall --yes --purge; echo rc=$?");
  EXPECT_TRUE(
      linked.out.ends_with("  Veltra VPN was not removed completely: the warnings above say what is left.\n\n"
                           "rc=1\n"))
      << linked.out;
  EXPECT_NE(linked.err.find("Warning: could not remove " + (victim / "veltra-vpn").string() + ": "), std::string::npos)
      << linked.err;
  EXPECT_NE(linked.err.find("permission denied"), std::string::npos) << linked.err;
  EXPECT_EQ(veltra::testing::ReadFile(victim / "veltra-vpn" / "keep"), "keep");
}

// What lies in the invoking user's home is looked at without following a
// link at its end and removed with that user's rights: a link goes as the
// link, a directory named like the program stays, and nothing of another
// user's is reached through a link the user made.
TEST_F(UninstallRoot, WhatLiesInTheUsersHomeGoesOnlyAsTheUserCould) {
  const fs::path homes = tmp_.path() / "homes", alice = homes / "alice", bob = homes / "bob";
  const std::string program = (alice / ".local" / "bin" / "veltra-vpn").string();
  const std::string users = "echo 'vvalice:x:4321:4321::" + alice.string() +
                            ":/bin/sh' >> /etc/passwd; echo 'vvbob:x:4322:4322::" + bob.string() +
                            ":/bin/sh' >> /etc/passwd; echo 'vvalice:x:4321:' >> /etc/group; echo 'vvbob:x:4322:' >> "
                            "/etc/group; ";
  struct Case {
    const char* what;
    std::string setup;  // run as root in alice's home, before the ownership is handed out
    bool listed;        // the plan names the program in ~/.local/bin
    bool refused;       // its removal is refused to alice's rights
    std::string after;  // what `ls -A` of bob's settings and of alice's ~/.local/bin say
  } cases[] = {
      {"~/.local/bin a link to bob's ~/.config",
       "rmdir .local/bin; ln -s " + (bob / ".config").string() + " .local/bin", false, false, "keep\nveltra-vpn\n"},
      {"~/.local/bin a link to bob's folder holding a program of the name",
       "rmdir .local/bin; ln -s " + (bob / "bin").string() + " .local/bin", true, true, "keep\nveltra-vpn\n"},
      {"a directory of the program's name", "mkdir .local/bin/veltra-vpn; echo x > .local/bin/veltra-vpn/x", false,
       false, "keep\nveltra-vpn\n"},
      {"a link to bob's settings", "ln -s " + (bob / ".config" / "veltra-vpn").string() + " .local/bin/veltra-vpn",
       true, false, "keep\n"},
      {"a copy of the program", "cp \"$VVPN\" .local/bin/veltra-vpn", true, false, "keep\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(homes);
    fs::create_directories(alice / ".local" / "bin");
    fs::create_directories(bob / ".config" / "veltra-vpn");
    fs::create_directories(bob / "bin");
    std::ofstream(bob / ".config" / "veltra-vpn" / "keep") << "keep";
    std::ofstream(bob / "bin" / "veltra-vpn") << "bob's";
    fs::permissions(homes, fs::perms(0755));
    auto r = Run(users + "(cd " + alice.string() + " && " + c.setup + "); chown -hR 4321:4321 " + alice.string() +
                 "; chown -R 4322:4322 " + bob.string() +
                 "; export SUDO_USER=vvalice SUDO_UID=4321 HOME=/root; \"$VVPN\" uninstall --yes; echo rc=$?; ls -A " +
                 (bob / ".config" / "veltra-vpn").string() + "; ls -A " + (alice / ".local" / "bin").string() + "/");
    EXPECT_EQ(r.out.find("  - delete " + program + "\n") != std::string::npos, c.listed) << r.out;
    EXPECT_EQ(r.err, c.refused
                         ? "Warning: could not remove " + program + ": unlink " + program + ": permission denied\n"
                         : "");
    EXPECT_TRUE(r.out.ends_with((c.refused ? "rc=1\n" : "rc=0\n") + c.after)) << r.out;
    EXPECT_EQ(veltra::testing::ReadFile(bob / "bin" / "veltra-vpn"), "bob's");
  }
  fs::remove_all(homes);
}

// A link on PATH is followed to what it points to only along folders that
// only root can change, to a regular file that is this program: the running
// one, or one named like it. Then the link goes with it; otherwise the link
// itself is what the plan names and what goes, and the other program stays.
// The plan names each path once, and what it names is exactly what goes.
TEST_F(UninstallRoot, ALinkOnPathIsFollowedOnlyAlongRootsFolders) {
  struct Case {
    const char* what;
    std::string link, target;
    std::string users;            // what is made a user's
    std::vector<std::string> go;  // the plan's lines under /usr/local and /opt, in order; what goes
    // How the uninstaller is started: the build's program, or through the
    // link (only ever to a copy in the test's own /opt).
    std::string run = "\"$VVPN\"";
    std::string more = "";  // made before the link
    const char* installed_by = "a binary copied by hand";
  } cases[] = {
      {"a user's folder, a link to another program",
       "/usr/local/pbin/veltra-vpn",
       "/usr/local/sbin/other-tool",
       "/usr/local/pbin /usr/local/pbin/veltra-vpn",
       {"/usr/local/pbin/veltra-vpn"}},
      {"root's folders all the way, a link to another program: the link alone",
       "/usr/local/pbin/veltra-vpn",
       "../sbin/other-tool",
       "",
       {"/usr/local/pbin/veltra-vpn"}},
      {"the tarball's place, a link to another program: the link alone",
       "/usr/local/bin/veltra-vpn",
       "/usr/local/sbin/other-tool",
       "",
       {"/usr/local/bin/veltra-vpn"}},
      {"root's folders all the way, a link to a multi-call program: the link alone",
       "/usr/local/pbin/veltra-vpn",
       "/opt/store/bin/dispatch",
       "",
       {"/usr/local/pbin/veltra-vpn"}},
      {"a user's folder, a link to a copy of ours",
       "/usr/local/pbin/veltra-vpn",
       "/usr/local/veltra/veltra-vpn",
       "/usr/local/pbin /usr/local/pbin/veltra-vpn",
       {"/usr/local/pbin/veltra-vpn"}},
      {"away from the tarball's place, root's folders all the way to a copy of ours: the link and the copy",
       "/usr/local/sbin/veltra-vpn",
       "/usr/local/veltra/veltra-vpn",
       "",
       {"/usr/local/sbin/veltra-vpn", "/usr/local/veltra/veltra-vpn"}},
      {"root's folders all the way to a versioned copy: the link and the copy",
       "/usr/local/pbin/veltra-vpn",
       "../../../opt/veltra/veltra-vpn-1.0",
       "",
       {"/usr/local/pbin/veltra-vpn", "/opt/veltra/veltra-vpn-1.0"}},
      {"the running program itself under another name, run through the link: the link and the program",
       "/usr/local/pbin/veltra-vpn",
       "/opt/veltra/client",
       "",
       {"/usr/local/pbin/veltra-vpn", "/opt/veltra/client"},
       "veltra-vpn"},
      {"the tarball's place, root's folders all the way to a versioned copy",
       "/usr/local/bin/veltra-vpn",
       "/opt/veltra/veltra-vpn-1.0",
       "",
       {"/usr/local/bin/veltra-vpn", "/opt/veltra/veltra-vpn-1.0"}},
      {"the tarball's place, a link into a user's folder",
       "/usr/local/bin/veltra-vpn",
       "/opt/veltra/veltra-vpn-1.0",
       "/opt/veltra",
       {"/usr/local/bin/veltra-vpn"}},
      {"a tarball install, and a link of our name to it first on PATH: the link goes with it",
       "/usr/local/sbin/veltra-vpn",
       "/usr/local/bin/veltra-vpn",
       "",
       {"/usr/local/bin/veltra-vpn", "/usr/local/sbin/veltra-vpn"},
       "\"$VVPN\"",
       "cp \"$VVPN\" /usr/local/bin/veltra-vpn; ",
       "the tarball installer"},
      {"a chain of links of our name to a versioned copy: every link of it and the copy",
       "/usr/local/sbin/veltra-vpn",
       "/usr/local/lib/vv/veltra-vpn",
       "",
       {"/usr/local/sbin/veltra-vpn", "/usr/local/lib/vv/veltra-vpn", "/opt/veltra/veltra-vpn-1.0"},
       "\"$VVPN\"",
       "mkdir -p /usr/local/lib/vv; ln -s /opt/veltra/veltra-vpn-1.0 /usr/local/lib/vv/veltra-vpn; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = fs::path(c.link).parent_path().string();
    auto r =
        Run("mount -t tmpfs -o mode=0755 tmpfs /opt || exit 1; "
            "mkdir -p /usr/local/bin /usr/local/sbin /usr/local/veltra /usr/local/pbin /opt/veltra /opt/store/bin; "
            "echo other > /usr/local/sbin/other-tool; chmod 755 /usr/local/sbin/other-tool; "
            "printf '#!/bin/sh\\necho \"dispatching $(basename \"$0\")\"\\n' > /opt/store/bin/dispatch; "
            "chmod 755 /opt/store/bin/dispatch; "
            "cp \"$VVPN\" /usr/local/veltra/veltra-vpn; cp \"$VVPN\" /opt/veltra/veltra-vpn-1.0; "
            "cp \"$VVPN\" /opt/veltra/client; echo old > /opt/veltra/veltra-vpn-0.9; " +
            c.more + "ln -s " + c.target + " " + c.link + "; " +
            (c.users.empty() ? "" : "chown -h 4321:4321 " + c.users + "; ") +
            "find /usr/local /opt | LC_ALL=C sort > /run/before; export PATH=" + dir + ":$PATH; " + c.run +
            " uninstall --yes; echo rc=$?; echo '# gone'; find /usr/local /opt | LC_ALL=C sort | LC_ALL=C "
            "comm -23 /run/before -; "
            "echo '# new'; find /usr/local /opt | LC_ALL=C sort | LC_ALL=C comm -13 /run/before -");
    EXPECT_NE(r.out.find(std::string("  Installed by ") + c.installed_by + "\n"), std::string::npos) << r.out;
    std::vector<std::string> listed;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
      if (l.starts_with("  - delete /usr/local/") || l.starts_with("  - delete /opt/")) listed.push_back(l.substr(11));
    }
    EXPECT_EQ(listed, c.go) << r.out;
    std::vector<std::string> sorted = c.go;
    std::sort(sorted.begin(), sorted.end());  // as `find | sort` lists them
    std::string gone;
    for (const auto& p : sorted) gone += p + "\n";
    EXPECT_TRUE(
        r.out.ends_with("  Veltra VPN has been uninstalled.\n\n"
                        "  Your sign-in and settings were kept. Remove them with: veltra-vpn uninstall "
                        "--purge\n\nrc=0\n# gone\n" +
                        gone + "# new\n"))
        << r.out << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// /usr/local is a group's to write on some systems (Debian's staff): a
// member who swaps one of its folders for a link to another folder before
// the uninstaller runs redirects nothing. What lies past the link is left,
// the plan says so, each is a warning, and the run ends incomplete; the
// rest of the install goes.
TEST_F(UninstallRoot, ALinkSwappedIntoUsrLocalLeadsNowhere) {
  struct Case {
    const char* what;
    std::string swap;  // as a member of /usr/local's group
    std::string warnings;
    std::string check;  // run afterwards, and what it prints
    std::string after;
    bool local_caches;  // the desktop caches of /usr/local/share are refreshed
  } cases[] = {
      {"/usr/local/share", "mv /usr/local/share /usr/local/share.old && ln -s /opt/victim /usr/local/share",
       "Warning: could not remove /usr/local/share/veltra-vpn: /usr/local/share is a symbolic link; remove it "
       "yourself\n"
       "Warning: could not remove /usr/local/share/applications/veltra-vpn.desktop: /usr/local/share is a symbolic "
       "link; remove it yourself\n"
       "Warning: could not remove /usr/local/share/icons/hicolor/48x48/apps/veltra-vpn.png: /usr/local/share is a "
       "symbolic link; remove it yourself\n",
       "ls /usr/local/bin /usr/local/share.old/veltra-vpn",
       "/usr/local/bin:\n\n/usr/local/share.old/veltra-vpn:\nicon.png\n", false},
      {"/usr/local/bin, the other folder's program found on PATH there",
       "mv /usr/local/bin /usr/local/bin.old && ln -s /opt/victim/bin /usr/local/bin",
       "Warning: could not remove /usr/local/bin/veltra-vpn: /usr/local/bin is a symbolic link; remove it "
       "yourself\n",
       "ls /usr/local/bin.old /usr/local/share",
       "/usr/local/bin.old:\nveltra-vpn\n\n/usr/local/share:\napplications\nicons\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log_);
    auto r = Run("mount -t tmpfs -o mode=0755 tmpfs /opt || exit 1; " + std::string(kStageTarball) +
                 "chown 0:4321 /usr/local; chmod 2775 /usr/local; "
                 "mkdir -p /opt/victim/bin /opt/victim/veltra-vpn /opt/victim/applications "
                 "/opt/victim/icons/hicolor/48x48/apps; echo own > /opt/victim/bin/veltra-vpn; "
                 "chmod 0700 /opt/victim/bin/veltra-vpn; echo keep > /opt/victim/veltra-vpn/keep; "
                 "echo other > /opt/victim/applications/veltra-vpn.desktop; "
                 "echo other > /opt/victim/icons/hicolor/48x48/apps/veltra-vpn.png; "
                 "find /opt -printf '%p %s\\n' | LC_ALL=C sort > /run/before; "
                 "setpriv --reuid=4322 --regid=4321 --clear-groups sh -c '" +
                 c.swap +
                 "' || exit 1; \"$VVPN\" uninstall --yes; echo rc=$?; "
                 "find /opt -printf '%p %s\\n' | LC_ALL=C sort | LC_ALL=C comm -3 /run/before -; echo '# kept'; " +
                 c.check);
    EXPECT_EQ(r.err, c.warnings);
    std::istringstream in(c.warnings);
    for (std::string w; std::getline(in, w);) {
      const std::string leave = "  - leave " + w.substr(w.find("remove ") + 7) + "\n";
      EXPECT_NE(r.out.find(leave), std::string::npos) << leave << r.out;
    }
    EXPECT_EQ(r.out.find("has been uninstalled"), std::string::npos) << r.out;
    EXPECT_EQ(Log().find("update-desktop-database /usr/local/share/applications\n") != std::string::npos,
              c.local_caches)
        << Log();
    EXPECT_TRUE(
        r.out.ends_with("  Veltra VPN was not removed completely: the warnings above say what is left.\n\n"
                        "  Your sign-in and settings were kept. Remove them with: veltra-vpn uninstall "
                        "--purge\n\nrc=1\n# kept\n" +
                        c.after))
        << r.out;
  }
}

// What is swapped while the question waits is not removed through the
// swap: a copy on a way that others than root can change is left, and
// with root's rights each entry goes along the folders the plan found and
// only while it is the entry found. Whatever is left is a warning, the
// success line gives way to one that says so, and the status is 1.
TEST_F(UninstallRoot, WhatIsSwappedAtThePromptIsNotRemovedThroughIt) {
  VELTRA_REQUIRE_TOOL("nsenter");
  const std::string followed =
      "mkdir -p /usr/local/pbin /opt/veltra /opt/other/bin; cp \"$VVPN\" /opt/veltra/veltra-vpn-1.0; "
      "ln -s /opt/veltra/veltra-vpn-1.0 /usr/local/pbin/veltra-vpn; echo other > /opt/other/bin/veltra-vpn; "
      "export PATH=/usr/local/pbin:$PATH; ";
  struct Case {
    const char* what;
    std::string setup;    // in the namespace, before the uninstaller starts
    std::string swap;     // in its namespace, while the question waits
    std::string warning;  // the one warning
    std::string check;    // run afterwards, and what it prints
    std::string after;
  } cases[] = {
      {"a copy below a folder a group can write, the folder holding it swapped for a link to /etc/cron.d",
       "mkdir -p /srv/shared/bin /etc/cron.d; chown 0:4321 /srv/shared; chmod 0775 /srv/shared; "
       "cp \"$VVPN\" /srv/shared/bin/veltra-vpn; echo job > /etc/cron.d/veltra-vpn; "
       "export PATH=/srv/shared/bin:$PATH; ",
       "setpriv --reuid=4322 --regid=4321 --clear-groups sh -c "
       "'mv /srv/shared/bin /srv/shared/old && ln -s /etc/cron.d /srv/shared/bin'",
       "Warning: could not remove /srv/shared/bin/veltra-vpn: users other than root can change /srv/shared; remove "
       "it yourself\n",
       "cat /etc/cron.d/veltra-vpn; ls /srv/shared/old", "job\nveltra-vpn\n"},
      {"the folder of the followed link swapped for a link to a folder with another program's veltra-vpn", followed,
       "mv /usr/local/pbin /usr/local/pbin.old && ln -s /opt/other/bin /usr/local/pbin",
       "Warning: could not remove /usr/local/pbin/veltra-vpn: open /usr/local/pbin: is a symbolic link (not "
       "followed)\n",
       "cat /opt/other/bin/veltra-vpn; ls /opt/veltra /usr/local/pbin.old",
       "other\n/opt/veltra:\n\n"
       "/usr/local/pbin.old:\nveltra-vpn\n"},
      {"the tarball's shared folder swapped for a link to another folder with a tree of our name",
       "mkdir -p /usr/local/share/veltra-vpn /opt/victim/veltra-vpn; echo png > /usr/local/share/veltra-vpn/icon.png; "
       "echo keep > /opt/victim/veltra-vpn/keep; ",
       "mv /usr/local/share /usr/local/share.old && ln -s /opt/victim /usr/local/share",
       "Warning: could not remove /usr/local/share/veltra-vpn: open /usr/local/share: is a symbolic link (not "
       "followed)\n",
       "ls /opt/victim/veltra-vpn /usr/local/share.old/veltra-vpn",
       "/opt/victim/veltra-vpn:\nkeep\n\n/usr/local/share.old/veltra-vpn:\nicon.png\n"},
      {"the followed program replaced by another file", followed,
       "echo new > /opt/veltra/new && mv /opt/veltra/new /opt/veltra/veltra-vpn-1.0",
       "Warning: could not remove /opt/veltra/veltra-vpn-1.0: /opt/veltra/veltra-vpn-1.0: another file stands there "
       "since the plan was made\n",
       "cat /opt/veltra/veltra-vpn-1.0; ls /usr/local/pbin", "new\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CliRun run;
    const auto argv =
        Namespace("mount -t tmpfs -o mode=0755 tmpfs /opt && mount -t tmpfs -o mode=0755 tmpfs /srv || exit 1; " +
                  c.setup + "\"$VVPN\" uninstall; echo rc=$?; " + c.check);
    run.program = "/usr/bin/unshare";
    run.args.assign(argv.begin() + 1, argv.end());
    run.env = {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    CliResult r =
        clitest::RunCliOnTerminal(run, [&](pid_t pid, const clitest::WaitFor& wait, const clitest::Type& type) {
          wait("Uninstall Veltra VPN? [y/N]: ");
          auto swapped = core::Run({"nsenter", "-t", std::to_string(pid), "-m", "sh", "-c", c.swap});
          EXPECT_TRUE(swapped && swapped->exit_code == 0) << (swapped ? swapped->out + swapped->err : "");
          type("y\r");
          wait("rc=");
        });
    std::erase(r.out, '\r');
    EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning: ", r.out.find(c.warning) + 1), std::string::npos) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("  Veltra VPN was not removed completely: the warnings above say what is left.\n\n"
                        "  Your sign-in and settings were kept. Remove them with: veltra-vpn uninstall "
                        "--purge\n\nrc=1\n" +
                        c.after))
        << r.out;
    EXPECT_EQ(r.out.find("has been uninstalled"), std::string::npos) << r.out;
  }
}

// The tear-down before the removal makes nothing of its own: with no
// runtime directory when the plan was made, there is none afterwards, and
// the next look finds nothing installed.
TEST_F(UninstallRoot, NoFolderOfOursIsLeftBehind) {
  auto r =
      Run(std::string(kStageTarball) +
          "rm -rf /run/veltra-vpn; nft add table inet veltra_vpn_killswitch; "
          "/usr/local/bin/veltra-vpn uninstall --yes >/dev/null; echo rc=$?; ls -d /run/veltra-vpn "
          "/var/run/veltra-vpn /run/veltra-vpn.status 2>/dev/null; nft list tables; \"$VVPN\" uninstall --dry-run");
  EXPECT_EQ(r.out, "rc=0\n\n  Veltra VPN is not installed on this machine.\n\n");
  EXPECT_EQ(r.err, "");
}

// A pacman.conf that is a link, or cannot be written: a warning, and the
// file as it was.
TEST_F(UninstallRoot, APacmanConfThatCannotBeEditedStaysAsItWas) {
  const std::string conf = "[options]\n\n[veltra-vpn]\nServer = x\n";
  struct Case {
    const char* what;
    std::string setup;
    std::string check;
  } cases[] = {
      {"a link", "printf '" + conf + "' > /etc/pacman.real; ln -sf /etc/pacman.real /etc/pacman.conf; ",
       "cat /etc/pacman.real; readlink /etc/pacman.conf"},
      {"read-only",
       "printf '" + conf +
           "' > /etc/pacman.conf; mount --bind /etc/pacman.conf /etc/pacman.conf; "
           "mount -o remount,ro,bind /etc/pacman.conf; ",
       "cat /etc/pacman.conf; ls -A /etc | grep -c pacman"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Run(c.setup + "\"$VVPN\" uninstall --yes >/dev/null; echo rc=$?; " + c.check);
    EXPECT_NE(r.err.find("Warning: could not edit /etc/pacman.conf: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "rc=1\n" + conf + (std::string(c.what) == "a link" ? "/etc/pacman.real\n" : "1\n"))
        << "unchanged, and no temporary file left";
  }
}

// A connect owner that ignores SIGTERM is waited for 20 s and then killed,
// before the tunnel is torn down and the files go.
TEST_F(UninstallRoot, AnOwnerThatIgnoresSigtermIsKilledBeforeTheTeardown) {
  Stub("veltra-vpn-owner",
       "trap '' TERM; exec 9>>/run/veltra-vpn/connect.lock; flock 9; echo $$ > /run/veltra-vpn/connect.lock; "
       "touch /run/owner-ready; while :; do sleep 0.1; done");
  const std::string state =
      R"({"config_path":"/run/veltra-vpn/veltravpn0.conf","connection_id":"conn-1","interface":"veltravpn0",)"
      R"("connected_at":"0001-01-01T00:00:00Z","pid":0})";
  auto r = Run(
      "ip link add veltravpn0 type veth peer name vlt-peer0; echo '[Interface]' > /run/veltra-vpn/veltravpn0.conf; "
      "echo '" +
      state +
      "' > /run/veltra-vpn/state.json; nft add table inet veltra_vpn_killswitch; nft add table inet "
      "veltra_vpn_dnsblock; echo 1 > /run/veltra-vpn/killswitch.active; echo '{\"interface\":\"veltravpn0\"}' > "
      "/run/veltra-vpn.status; "
      "veltra-vpn-owner & owner=$!; while [ ! -e /run/owner-ready ]; do sleep 0.05; done; "
      "start=$(date +%s); \"$VVPN\" uninstall --yes; echo rc=$?; end=$(date +%s); "
      "[ \"$(cut -d' ' -f3 /proc/$owner/stat 2>/dev/null || echo gone)\" != Z ] && [ -e /proc/$owner ] && echo "
      "owner-alive; "
      "[ $((end - start)) -ge 20 ] && echo waited; "
      "ip link show veltravpn0 2>/dev/null; nft list tables; ls /run/veltra-vpn /run/veltra-vpn.status 2>/dev/null");
  EXPECT_EQ(r.err, "Warning: connect process did not exit — stopped it by force\n");
  const std::string tail =
      "  Veltra VPN has been uninstalled.\n\n"
      "  Your sign-in and settings were kept. Remove them with: veltra-vpn uninstall --purge\n\n"
      "rc=0\nwaited\n";
  EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
  EXPECT_NE(r.out.find("  - delete /run/veltra-vpn\n"), std::string::npos) << r.out;
}

// Without --yes the question decides; off a terminal there is none to ask.
TEST_F(UninstallRoot, TheConfirmation) {
  struct Case {
    std::string answer;
    bool removed;
  } cases[] = {{"Y", true}, {"YES", true}, {"yes", true}, {"n", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + c.answer);
    fs::remove(log_);
    CliRun run;
    const auto argv = Namespace(std::string(kStageTarball) + "\"$VVPN\" uninstall; echo rc=$?; ls /usr/local/bin");
    run.program = "/usr/bin/unshare";
    run.args.assign(argv.begin() + 1, argv.end());
    run.env = {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    CliResult r = clitest::RunCliOnTerminal(run, [&](pid_t, const clitest::WaitFor& wait, const clitest::Type& type) {
      wait("Uninstall Veltra VPN? [y/N]: ");
      type(c.answer + "\r");
      wait("rc=");
    });
    std::erase(r.out, '\r');
    if (c.removed) {
      EXPECT_NE(r.out.find("Veltra VPN has been uninstalled."), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("veltra-vpn\n", r.out.find("rc=")), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("\n  Nothing was changed.\n\nrc=0\nveltra-vpn\n"), std::string::npos) << r.out;
      EXPECT_EQ(Log(), "");
    }
  }

  auto r = Run(std::string(kStageTarball) + "\"$VVPN\" uninstall </dev/null; echo rc=$?; ls /usr/local/bin");
  EXPECT_TRUE(r.out.ends_with("\nrc=1\nveltra-vpn\n")) << r.out;
  EXPECT_NE(r.out.find("  - delete /usr/local/bin/veltra-vpn\n"), std::string::npos) << "the plan is shown first";
  EXPECT_EQ(r.err, "Error: Refusing to uninstall without a confirmation. Re-run with --yes.\n");
}

// An ordinary user's uninstall re-runs itself through the helper with the
// same options, prompting allowed; a bad option stops before that.
TEST_F(UninstallRoot, ElevationThroughTheHelper) {
  const fs::path program = tmp_.path() / "veltra-vpn";
  fs::copy_file(VELTRA_CLI_PATH, program);
  fs::permissions(program, fs::perms(0755));
  const std::string exe = fs::canonical(program).string();
  struct Case {
    const char* helper;  // the one on PATH, or "" for none
    std::string body;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {"sudo",
       "printf '%s\\n' \"$0\" \"$@\"",
       {"uninstall", "--yes", "--purge"},
       "@/sudo\n--\n" + exe + "\nuninstall\n--yes\n--purge\n",
       "",
       0},
      {"doas", "printf '%s\\n' \"$0\" \"$@\"", {"uninstall", "-y"}, "@/doas\n" + exe + "\nuninstall\n-y\n", "", 0},
      {"pkexec", "printf '%s\\n' \"$0\" \"$@\"", {"uninstall"}, "@/pkexec\n" + exe + "\nuninstall\n", "", 0},
      {"",
       "",
       {"uninstall", "--yes"},
       "",
       "Error: Uninstalling needs root. no privilege helper found: install sudo, doas or pkexec, or run as root\n",
       1},
      {"sudo",
       "echo ELEVATED",
       {"uninstall", "--yes", "--bogus"},
       "",
       "Error: Unknown flag \"--bogus\" for uninstall (see: veltra-vpn uninstall --help)\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.helper) + " " + c.args.back());
    const fs::path dir = tmp_.path() / ("path-" + std::string(c.helper));
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    if (*c.helper) {
      std::ofstream(dir / c.helper) << "#!/bin/sh\n" << c.body << "\n";
      fs::permissions(dir / c.helper, fs::perms(0755));
    }
    CliRun run;
    run.program = program.string();
    run.args = c.args;
    run.env = {{"PATH", dir.string()}, {"HOME", home_.string()}};
    run.uid = 65534;
    run.gid = 65534;
    CliResult r = clitest::RunCli(run);
    std::string want = c.out;
    if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, dir.string());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }

  // A helper that cannot be started: the command line to run by hand.
  const fs::path broken = tmp_.path() / "path-broken";
  fs::create_directories(broken);
  fs::permissions(broken, fs::perms(0755));
  std::ofstream(broken / "sudo") << "#!/nonexistent/interpreter\n";
  fs::permissions(broken / "sudo", fs::perms(0755));
  CliRun run;
  run.program = program.string();
  run.args = {"uninstall", "--yes"};
  run.env = {{"PATH", broken.string()}, {"HOME", home_.string()}};
  run.uid = 65534;
  run.gid = 65534;
  CliResult r = clitest::RunCli(run);
  EXPECT_EQ(r.err,
            "Error: could not raise privileges: no such file or directory\nRun: sudo veltra-vpn uninstall --yes\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace veltra::cmd

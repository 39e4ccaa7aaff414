/*
 * Checks what the uninstaller finds, announces and removes, mostly against a FakeHost whose maps
 * hold the files, links, folder owners and programs of an imagined machine. A case fills the fake,
 * ScopedOps hands its operations to the code under test, Detect turns that state into a Plan, and
 * Run carries the plan out while the fake logs each change and command. The operations work on the
 * same FakeHost object, so a test can change it between Detect and Run and inspect it afterwards.
 * Expected lists are compared whole, so the order of entries is part of what is checked. The text
 * functions are tested on their own, and the hand-over script is run by a real /bin/sh in a
 * temporary directory.
 */
#include "uninstall/uninstall.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "uninstall/fake_host_testing.h"
#include "uninstall/paths.h"

namespace veltra::uninstall {
namespace {

using Argv = std::vector<std::string>;
using Lines = std::vector<std::string>;

// The fake finds a command's answer by its words joined with spaces, so this must match Detect's
// dpkg query exactly. With any other arguments there the apt cases would find no answer and come
// out as "absent".
const std::string kApt = "dpkg-query -W -f=${db:Status-Status} veltra-vpn";

// The programs on PATH and the commands that answer.
struct Family {
  // From a program's name to the full path a PATH lookup gives for it; a name without an entry is
  // not installed.
  std::map<std::string, std::string> path;
  // From a whole command line to what it prints. An entry with an empty text is a command that
  // succeeded and printed nothing, as in the dnf case; a command with no entry is one that failed,
  // as for the package unknown to dpkg.
  std::map<std::string, std::string> outputs;
};

// Ownership and removal are separate questions here: the query tool's answer decides Method and
// Family, and the tools on PATH decide Command. That is why dpkg alone gives Method "package" with
// an empty Command and a note, while apt-get without dpkg-query gives "absent".
TEST(Detect, TheOwningFamilyAndItsCommand) {
  struct Case {
    const char* what;
    Family host;
    // Purge changes the vector for apt ("purge" for "remove") and pacman ("-Rns" for "-Rs") but
    // not for rpm with zypper. In each purge case here it also adds the note on other accounts.
    bool purge;
    std::string method, family;
    Argv command;
    // Compared in order: where both apply, the note on the rpm signing key comes before the one on
    // other accounts.
    Lines notes;
  } cases[] = {
      {"apt",
       {{{"dpkg-query", "/usr/bin/dpkg-query"}, {"apt-get", "/usr/bin/apt-get"}}, {{kApt, "installed"}}},
       false,
       "package",
       "apt",
       {"apt-get", "remove", "-y", "veltra-vpn"},
       {}},
      {"apt purge",
       {{{"dpkg-query", "/usr/bin/dpkg-query"}, {"apt-get", "/usr/bin/apt-get"}}, {{kApt, "installed"}}},
       true,
       "package",
       "apt",
       {"apt-get", "purge", "-y", "veltra-vpn"},
       {"settings belonging to other user accounts are left alone"}},
      {"apt without apt-get",
       {{{"dpkg-query", "/usr/bin/dpkg-query"}}, {{kApt, "installed"}}},
       false,
       "package",
       "apt",
       {},
       {"the apt database owns veltra-vpn but no apt tool is installed to remove it"}},
      // dpkg's status word is compared whole.
      {"dpkg: not-installed",
       {{{"dpkg-query", "/d"}, {"apt-get", "/a"}}, {{kApt, "not-installed"}}},
       false,
       "absent",
       "",
       {},
       {}},
      {"dpkg: half-installed",
       {{{"dpkg-query", "/d"}, {"apt-get", "/a"}}, {{kApt, "half-installed"}}},
       false,
       "absent",
       "",
       {},
       {}},
      {"dpkg: config-files",
       {{{"dpkg-query", "/d"}, {"apt-get", "/a"}}, {{kApt, "config-files"}}},
       false,
       "absent",
       "",
       {},
       {}},
      {"dpkg: unknown to the database", {{{"dpkg-query", "/d"}, {"apt-get", "/a"}}, {}}, false, "absent", "", {}, {}},
      {"rpm with zypper only",
       {{{"rpm", "/r"}, {"zypper", "/z"}}, {{"rpm -q veltra-vpn", "veltra-vpn-2.0.0-1"}}},
       false,
       "package",
       "rpm",
       {"zypper", "--non-interactive", "remove", "veltra-vpn"},
       {"the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)"}},
      {"rpm purge is the same vector",
       {{{"rpm", "/r"}, {"zypper", "/z"}}, {{"rpm -q veltra-vpn", "x"}}},
       true,
       "package",
       "rpm",
       {"zypper", "--non-interactive", "remove", "veltra-vpn"},
       {"the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)",
        "settings belonging to other user accounts are left alone"}},
      {"rpm: dnf first, rpm itself last",
       {{{"rpm", "/r"}, {"yum", "/y"}, {"dnf", "/d"}}, {{"rpm -q veltra-vpn", ""}}},
       false,
       "package",
       "rpm",
       {"dnf", "remove", "-y", "veltra-vpn"},
       {"the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)"}},
      {"pacman",
       {{{"pacman", "/p"}}, {{"pacman -Q veltra-vpn", "veltra-vpn 2.0.0-1"}}},
       false,
       "package",
       "pacman",
       {"pacman", "-Rs", "--noconfirm", "veltra-vpn"},
       {}},
      {"pacman purge",
       {{{"pacman", "/p"}}, {{"pacman -Q veltra-vpn", "veltra-vpn 2.0.0-1"}}},
       true,
       "package",
       "pacman",
       {"pacman", "-Rns", "--noconfirm", "veltra-vpn"},
       {"settings belonging to other user accounts are left alone"}},
      {"apk",
       {{{"apk", "/k"}}, {{"apk info -e veltra-vpn", "veltra-vpn\n"}}},
       false,
       "package",
       "apk",
       {"apk", "del", "veltra-vpn"},
       {}},
      {"apk answering without the name",
       {{{"apk", "/k"}}, {{"apk info -e veltra-vpn", "\n"}}},
       false,
       "absent",
       "",
       {},
       {}},
      {"the query tool must be on PATH", {{{"apt-get", "/a"}}, {{kApt, "installed"}}}, false, "absent", "", {}, {}},
      {"apt before rpm",
       {{{"dpkg-query", "/d"}, {"apt-get", "/a"}, {"rpm", "/r"}}, {{kApt, "installed"}, {"rpm -q veltra-vpn", "x"}}},
       false,
       "package",
       "apt",
       {"apt-get", "remove", "-y", "veltra-vpn"},
       {}},
  };
  // The path and outputs of each case go into a fresh host that holds no files, so nothing but the
  // package databases can make a plan.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    h.path = c.host.path;
    h.outputs = c.host.outputs;
    ScopedOps ops(h.MakeOps());
    // No owner is given, so even the purge cases have no settings to find and differ in command
    // and notes alone.
    Plan p = Detect(c.purge, {});
    EXPECT_EQ(p.Method, c.method);
    EXPECT_EQ(p.Family, c.family);
    EXPECT_EQ(p.Command, c.command);
    EXPECT_EQ(p.Notes, c.notes);
    EXPECT_EQ(p.Purge, c.purge);
    // With no files on the host the command is the one thing that can fill the plan. The case
    // without apt-get is therefore empty although its Method is "package", since Method and Notes
    // do not count.
    EXPECT_EQ(p.Empty(), c.command.empty());
  }
}

// Every file an install can leave, present.
void InstallEverything(FakeHost& h) {
  h.files["/usr/local/bin/veltra-vpn"] = "elf";
  // A file is enough to make its parent folders exist in the fake. Detect is expected to list
  // /usr/local/share/veltra-vpn, the folder, and not the icon inside it.
  h.files["/usr/local/share/veltra-vpn/icon.png"] = "png";
  h.files["/usr/local/share/applications/veltra-vpn.desktop"] = "[Desktop Entry]";
  h.files["/usr/lib/veltra-vpn/wstunnel"] = "elf";
  // A folder without files needs an entry of its own, as there is no path below it to imply it.
  h.dirs.insert("/usr/share/veltra-vpn");
  h.files["/usr/share/applications/veltra-vpn.desktop"] = "[Desktop Entry]";
  h.dirs.insert("/etc/veltra-vpn");
  h.dirs.insert("/run/veltra-vpn");
  h.files["/run/veltra-vpn.status"] = "{}";
  // The exact text the installer writes; with any other content Detect would leave the file and
  // add a note, and the lists expected below would be one entry short.
  h.files[std::string(kAppArmorOverride)] = std::string(kAppArmorOverrideText);
  // One icon under each prefix and of different sizes, so the expected order shows that the prefix
  // is walked before the size: 512x512 under /usr/local comes ahead of 48x48 under /usr.
  h.files["/usr/share/icons/hicolor/48x48/apps/veltra-vpn.png"] = "png";
  h.files["/usr/local/share/icons/hicolor/512x512/apps/veltra-vpn.png"] = "png";
  h.files[std::string(kSystemdUnit)] = "[Unit]";
  // Repository files of two package families at once, to show that both are collected whichever
  // family owns the program.
  h.files["/etc/apt/sources.list.d/veltra-vpn.list"] = "deb ...";
  h.files["/etc/yum.repos.d/veltra-vpn.repo"] = "[veltra]";
}

// Checks the order of Files: the tarball's places, the package's places when no package manager
// owns the program, the leftovers, the icons, the systemd unit, and a program copied by hand at
// the end. Run deletes in this order and Steps prints it, so a change here shows in both.
TEST(Detect, FilesInOrderAndWhatOwnsThem) {
  // The entries of kLeftovers that InstallEverything creates, in that array's order, then the
  // icons and the unit. /var/lib/veltra-vpn and /var/run/veltra-vpn are missing because the host
  // does not have them.
  const Lines leftovers_and_after = {"/etc/veltra-vpn",
                                     "/run/veltra-vpn",
                                     "/run/veltra-vpn.status",
                                     "/etc/apparmor.d/local/wg-quick",
                                     "/usr/local/share/icons/hicolor/512x512/apps/veltra-vpn.png",
                                     "/usr/share/icons/hicolor/48x48/apps/veltra-vpn.png",
                                     "/etc/systemd/system/veltra-vpn.service"};
  const Lines tarball = {"/usr/local/bin/veltra-vpn", "/usr/local/share/veltra-vpn",
                         "/usr/local/share/applications/veltra-vpn.desktop"};
  const Lines package = {"/usr/lib/veltra-vpn", "/usr/share/veltra-vpn", "/usr/share/applications/veltra-vpn.desktop"};
  // Joins the groups in the order given, so each expectation reads as the sequence of groups it
  // stands for.
  auto concat = [](std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };

  {
    SCOPED_TRACE("a package install: its own files are the package manager's");
    FakeHost h;
    InstallEverything(h);
    h.path = {{"dpkg-query", "/d"}, {"apt-get", "/a"}};
    h.outputs = {{kApt, "installed"}};
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {});
    EXPECT_EQ(p.Method, "package");
    // The package group is absent although its files are on the host: deleting them is left to
    // apt-get, which Run does not call itself.
    EXPECT_EQ(p.Files, concat({tarball, leftovers_and_after}));
    EXPECT_EQ(p.Repos, (Lines{"/etc/apt/sources.list.d/veltra-vpn.list", "/etc/yum.repos.d/veltra-vpn.repo"}))
        << "every family's repository files, not only the owner's";
  }
  {
    SCOPED_TRACE("no package: the package files are leftovers; the tarball's program makes it a tarball install");
    FakeHost h;
    InstallEverything(h);
    // No query tool is on PATH, so no family can own the program and the package's files become
    // leftovers.
    h.path = {{"veltra-vpn", "/usr/local/bin/veltra-vpn"}};
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {"/home/ann", "ann", {}});
    EXPECT_EQ(p.Method, "tarball");
    EXPECT_EQ(p.Files, concat({tarball, package, leftovers_and_after}));
  }
  {
    SCOPED_TRACE("a program copied by hand, found on PATH, goes last");
    FakeHost h;
    h.files["/opt/tools/veltra-vpn"] = "elf";
    // Empty content still makes the file exist, and with it the folder /etc/veltra-vpn that the
    // plan lists.
    h.files["/etc/veltra-vpn/x"] = "";
    h.path = {{"veltra-vpn", "/opt/tools/veltra-vpn"}};
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {});
    EXPECT_EQ(p.Method, "manual");
    EXPECT_EQ(p.Files, (Lines{"/etc/veltra-vpn", "/opt/tools/veltra-vpn"}));
  }
  {
    SCOPED_TRACE("a link on PATH at a known place, to a program elsewhere: the program it points to");
    FakeHost h;
    // A relative target counts from the link's own folder: three steps up from /usr/local/bin is
    // /, which leads to /opt/veltra/veltra-vpn. The link at the tarball's place does not make this
    // a tarball install, since the program itself lies elsewhere.
    h.links["/usr/local/bin/veltra-vpn"] = "../../../opt/veltra/veltra-vpn";
    h.files["/opt/veltra/veltra-vpn"] = "elf";
    h.path = {{"veltra-vpn", "/usr/local/bin/veltra-vpn"}};
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {});
    EXPECT_EQ(p.Method, "manual");
    EXPECT_EQ(p.Files, (Lines{"/usr/local/bin/veltra-vpn", "/opt/veltra/veltra-vpn"}));
  }
  {
    SCOPED_TRACE("a program copied into ~/.local/bin");
    FakeHost h;
    h.files["/home/ann/.local/bin/veltra-vpn"] = "elf";
    h.path = {{"veltra-vpn", "/usr/bin/veltra-vpn"}};  // the package's place never counts as a copy
    h.files["/usr/bin/veltra-vpn"] = "elf";
    ScopedOps ops(h.MakeOps());
    // The home ends in a slash here, and the expected path still has a single one before .local.
    Plan p = Detect(false, {"/home/ann/", "ann", {}});
    EXPECT_EQ(p.Method, "manual");
    EXPECT_EQ(p.Files, (Lines{"/home/ann/.local/bin/veltra-vpn"}));
  }
  {
    SCOPED_TRACE("only the status file: leftovers, not installed, but not empty");
    FakeHost h;
    h.files["/run/veltra-vpn.status"] = "{}";
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {"/home/ann", "ann", {}});
    // Method tells whether the program is installed, Empty whether there is anything to do. A lone
    // leftover shows the two apart: "absent", yet the file is still to be deleted.
    EXPECT_EQ(p.Method, "absent");
    EXPECT_EQ(p.Files, (Lines{"/run/veltra-vpn.status"}));
    EXPECT_FALSE(p.Empty());
  }
  {
    SCOPED_TRACE("nothing at all");
    FakeHost h;
    ScopedOps ops(h.MakeOps());
    // Asking for a purge adds nothing when the home holds no settings, so the plan stays empty and
    // has no steps to print.
    Plan p = Detect(true, {"/home/ann", "ann", {}});
    EXPECT_EQ(p.Method, "absent");
    EXPECT_TRUE(p.Empty());
    EXPECT_TRUE(p.Steps().empty());
  }
}

// Where the program copied by hand is, and what of it goes as whom: a link
// is followed only along folders that only root can change, to a regular
// file that is this program (the running one, or one named like it), and
// then goes with it; whatever lies in the user's home goes with the user's
// rights. Each path is listed once.
TEST(Detect, TheProgramCopiedByHandAndWhatOfItGoes) {
  // The folder of user 1000 with mode 0755: nobody but its owner and root can change what is in
  // it. Entries given to owners replace the fake's default, which these cases treat as a folder
  // only root can change.
  const Entry ann_dir{Entry::Kind::kDir, 1000, 1000, 0755};
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> setup;
    std::string method;
    // Every path expected to go or to be named as left, each once, even when it is both a known
    // place and what PATH finds.
    Lines files;
    // "path as uid", "path along its folders" with root's rights, "path
    // left: why", in the order of Files.
    Lines singles;
  } cases[] = {
      {"a file in a folder only root can change",
       [](FakeHost& h) { h.files["/opt/bin/veltra-vpn"] = "elf"; },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a file in a folder of a user's",
       [&](FakeHost& h) {
         h.path["veltra-vpn"] = "/srv/ann/veltra-vpn";
         // The program's folder belongs to one user other than root, so the file is removed with
         // that user's rights rather than root's.
         h.files["/srv/ann/veltra-vpn"] = "elf";
         h.owners["/srv/ann"] = ann_dir;
       },
       "manual",
       {"/srv/ann/veltra-vpn"},
       {"/srv/ann/veltra-vpn as 1000"}},
      {"a link in a folder of a user's, to another program: the link, as the user",
       [&](FakeHost& h) {
         h.path["veltra-vpn"] = "/srv/ann/veltra-vpn";
         // In a folder of the user's own the link may point anywhere. Following it with root's
         // rights would delete victim-tool, so the link alone goes, and as uid 1000.
         h.links["/srv/ann/veltra-vpn"] = "/usr/local/sbin/victim-tool";
         h.files["/usr/local/sbin/victim-tool"] = "elf";
         h.owners["/srv/ann"] = ann_dir;
       },
       "manual",
       {"/srv/ann/veltra-vpn"},
       {"/srv/ann/veltra-vpn as 1000"}},
      {"a link in root's folder to a versioned copy, root's folders all the way: the link and the copy",
       [](FakeHost& h) {
         // The target's name is the program's with a version behind it and root owns the whole
         // way, so both the link and the copy go.
         h.links["/opt/bin/veltra-vpn"] = "/usr/local/sbin/veltra-vpn-2.0";
         h.files["/usr/local/sbin/veltra-vpn-2.0"] = "elf";
       },
       "manual",
       {"/opt/bin/veltra-vpn", "/usr/local/sbin/veltra-vpn-2.0"},
       {"/opt/bin/veltra-vpn along its folders", "/usr/local/sbin/veltra-vpn-2.0 along its folders"}},
      {"a link to another program, root's folders all the way: the link alone",
       [](FakeHost& h) {
         // Root's folders alone are not enough to follow a link: the target must also be this
         // program. It is neither the running one nor named like it, so it stays.
         h.links["/opt/bin/veltra-vpn"] = "/usr/bin/tmux";
         h.files["/usr/bin/tmux"] = "elf";
       },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a link to the running program under another name: the link and the program",
       [](FakeHost& h) {
         // From /opt/bin the target "../client/run" is /opt/client/run.
         h.links["/opt/bin/veltra-vpn"] = "../client/run";
         h.files["/opt/client/run"] = "elf";
         // The file's name says nothing about the program, so being the running one is what makes
         // it go. Without this line the case would be like the one before and only the link would
         // be listed.
         h.self = "/opt/client/run";
       },
       "manual",
       {"/opt/bin/veltra-vpn", "/opt/client/run"},
       {"/opt/bin/veltra-vpn along its folders", "/opt/client/run along its folders"}},
      {"a link at the tarball's place to a copy of another name, root's folders all the way: both, each once",
       [](FakeHost& h) {
         // PATH finds the same link that the search of the tarball's places finds. Both ways lead
         // to one entry, and Method is "manual" because a link, not the program, stands there.
         h.path["veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         h.links["/usr/local/bin/veltra-vpn"] = "/opt/veltra/veltra-vpn-1.0";
         h.files["/opt/veltra/veltra-vpn-1.0"] = "elf";
       },
       "manual",
       {"/usr/local/bin/veltra-vpn", "/opt/veltra/veltra-vpn-1.0"},
       {"/usr/local/bin/veltra-vpn along its folders", "/opt/veltra/veltra-vpn-1.0 along its folders"}},
      {"a link at the tarball's place to a multi-call program: the link alone, once",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         h.links["/usr/local/bin/veltra-vpn"] = "/usr/bin/busybox";
         h.files["/usr/bin/busybox"] = "elf";
         // The running program is made a different file, so the target is not taken for it. Its
         // own name does not match either, which leaves just the link.
         h.self = "/opt/elsewhere/veltra-vpn";
         h.files[h.self] = "elf";
       },
       "manual",
       {"/usr/local/bin/veltra-vpn"},
       {"/usr/local/bin/veltra-vpn along its folders"}},
      {"a link at the tarball's place to a copy in a user's folder: the link, once",
       [&](FakeHost& h) {
         h.path["veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         h.links["/usr/local/bin/veltra-vpn"] = "/opt/veltra/veltra-vpn-1.0";
         h.files["/opt/veltra/veltra-vpn-1.0"] = "elf";
         // The target is named like the program, but user 1000 could have put any file there. The
         // owner of this folder is what separates this case from the one in which both go.
         h.owners["/opt/veltra"] = ann_dir;
       },
       "manual",
       {"/usr/local/bin/veltra-vpn"},
       {"/usr/local/bin/veltra-vpn along its folders"}},
      {"a link to a directory of the program's name: the link",
       [](FakeHost& h) {
         h.links["/opt/bin/veltra-vpn"] = "/opt/veltra-vpn";
         // The file below it makes /opt/veltra-vpn a directory. A matching name does not count for
         // a directory, so it and its content stay.
         h.files["/opt/veltra-vpn/keep"] = "keep";
       },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a link to a program in a user's folder: the link",
       [&](FakeHost& h) {
         h.links["/opt/bin/veltra-vpn"] = "/home/ann/veltra-vpn";
         h.files["/home/ann/veltra-vpn"] = "elf";
         // The link stands in root's folder but leads into a user's, so the walk ends there: the
         // link goes with root's rights and the user's file is not in the plan.
         h.owners["/home/ann"] = ann_dir;
       },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a link through a link in a folder anyone can write: the first link",
       [](FakeHost& h) {
         h.links["/opt/bin/veltra-vpn"] = "/var/tmp/veltra-vpn";
         h.links["/var/tmp/veltra-vpn"] = "/opt/veltra/veltra-vpn";
         // Mode 01777 lets every user create a link here. The final program lies in root's folder,
         // but the way to it passes through this one, so nothing behind the first link is trusted
         // to be the right file.
         h.owners["/var/tmp"] = {Entry::Kind::kDir, 0, 0, 01777};
         h.files["/opt/veltra/veltra-vpn"] = "elf";
       },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a link through a linked folder of a user's: the link",
       [&](FakeHost& h) {
         h.links["/opt/bin/veltra-vpn"] = "../app/veltra-vpn";
         // The untrusted folder is hidden behind a linked directory: /opt/bin/../app is /opt/app,
         // which leads to /home/ann/app. The owners checked must be those of the folders really
         // passed, not of the ones the text of the link names.
         h.links["/opt/app"] = "/home/ann/app";
         h.files["/home/ann/app/veltra-vpn"] = "elf";
         h.owners["/home/ann/app"] = ann_dir;
       },
       "manual",
       {"/opt/bin/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders"}},
      {"a link along root's folders only, relative and through a linked folder: the link and the program",
       [](FakeHost& h) {
         h.links["/opt/bin/veltra-vpn"] = "../current/veltra-vpn";
         // Here /opt/bin/../current is /opt/current, which leads to /opt/veltra-2.0. The program
         // is listed at that resolved place, not at /opt/current/veltra-vpn, so later removal
         // passes through no link.
         h.links["/opt/current"] = "veltra-2.0";
         h.files["/opt/veltra-2.0/veltra-vpn"] = "elf";
       },
       "manual",
       {"/opt/bin/veltra-vpn", "/opt/veltra-2.0/veltra-vpn"},
       {"/opt/bin/veltra-vpn along its folders", "/opt/veltra-2.0/veltra-vpn along its folders"}},
      {"links that go round: nothing",
       [](FakeHost& h) {
         // The two links point at each other, so no program is reached. The walk has to end by
         // itself, and not even the link of our name is listed.
         h.links["/opt/bin/veltra-vpn"] = "/opt/bin/other";
         h.links["/opt/bin/other"] = "veltra-vpn";
       },
       "absent",
       {},
       {}},
      {"the package's program through a linked /bin: not a copy",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/bin/veltra-vpn";
         // Resolved, /bin/veltra-vpn is /usr/bin/veltra-vpn, the package's place, which does not
         // count as a copy. Comparing the path as PATH gives it would miss that.
         h.links["/bin"] = "usr/bin";
         h.files["/usr/bin/veltra-vpn"] = "elf";
       },
       "absent",
       {},
       {}},
      {"a user's link to the tarball's program: not a copy",
       [&](FakeHost& h) {
         h.path["veltra-vpn"] = "/srv/ann/veltra-vpn";
         // The tarball's program is removed at its known place. The user's link to it is not
         // listed, unlike the link in root's folder in a later case, which goes along with the
         // program.
         h.links["/srv/ann/veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         h.owners["/srv/ann"] = ann_dir;
         h.files["/usr/local/bin/veltra-vpn"] = "elf";
       },
       "tarball",
       {"/usr/local/bin/veltra-vpn"},
       {"/usr/local/bin/veltra-vpn along its folders"}},
      {"a copy in root's folder below one a group can write: left",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/srv/shared/bin/veltra-vpn";
         // Group 50 can write /srv/shared and so could exchange the bin folder below it, although
         // bin itself is root's. A group has no single user whose rights could be used, so the
         // copy is refused with the reason.
         h.owners["/srv/shared"] = {Entry::Kind::kDir, 0, 50, 0775};
         h.files["/srv/shared/bin/veltra-vpn"] = "elf";
       },
       "manual",
       {"/srv/shared/bin/veltra-vpn"},
       {"/srv/shared/bin/veltra-vpn left: users other than root can change /srv/shared; remove it yourself"}},
      {"the tarball's place below a folder a group can write, a link to another program: root's to remove",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         // The same kind of shared folder as before, yet not a reason to refuse: the tarball's own
         // place is removed with root's rights along its folders. The target is another program
         // and stays.
         h.owners["/usr/local"] = {Entry::Kind::kDir, 0, 50, 02775};
         h.links["/usr/local/bin/veltra-vpn"] = "/usr/bin/tmux";
         h.files["/usr/bin/tmux"] = "elf";
       },
       "manual",
       {"/usr/local/bin/veltra-vpn"},
       {"/usr/local/bin/veltra-vpn along its folders"}},
      {"a copy in a user's folder below another user's: left",
       [&](FakeHost& h) {
         h.path["veltra-vpn"] = "/srv/ann/bob/veltra-vpn";
         h.owners["/srv/ann"] = ann_dir;
         // Two users other than root own folders on the way, 1000 and 1001. Neither one's rights
         // fit the whole path, so the copy is left and the reason names both folders.
         h.owners["/srv/ann/bob"] = {Entry::Kind::kDir, 1001, 1001, 0755};
         h.files["/srv/ann/bob/veltra-vpn"] = "elf";
       },
       "manual",
       {"/srv/ann/bob/veltra-vpn"},
       {"/srv/ann/bob/veltra-vpn left: /srv/ann and /srv/ann/bob belong to different users; remove it yourself"}},
      {"a link of our name in root's folder to the tarball's program: goes with it",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/usr/local/sbin/veltra-vpn";
         // Method stays "tarball" because the program itself is at the tarball's place. The link
         // comes after it in Files, as something found through PATH.
         h.links["/usr/local/sbin/veltra-vpn"] = "/usr/local/bin/veltra-vpn";
         h.files["/usr/local/bin/veltra-vpn"] = "elf";
       },
       "tarball",
       {"/usr/local/bin/veltra-vpn", "/usr/local/sbin/veltra-vpn"},
       {"/usr/local/bin/veltra-vpn along its folders", "/usr/local/sbin/veltra-vpn along its folders"}},
      {"a chain of links of our name to a versioned copy: every link of it and the copy",
       [](FakeHost& h) {
         h.path["veltra-vpn"] = "/usr/local/sbin/veltra-vpn";
         // Two links of our name before the copy. All three go in the order they are passed;
         // removing the first and the copy alone would leave the middle link dangling.
         h.links["/usr/local/sbin/veltra-vpn"] = "/usr/local/lib/vv/veltra-vpn";
         h.links["/usr/local/lib/vv/veltra-vpn"] = "/opt/veltra/veltra-vpn-1.0";
         h.files["/opt/veltra/veltra-vpn-1.0"] = "elf";
       },
       "manual",
       {"/usr/local/sbin/veltra-vpn", "/usr/local/lib/vv/veltra-vpn", "/opt/veltra/veltra-vpn-1.0"},
       {"/usr/local/sbin/veltra-vpn along its folders", "/usr/local/lib/vv/veltra-vpn along its folders",
        "/opt/veltra/veltra-vpn-1.0 along its folders"}},
      {"a file in ~/.local/bin, as the user",
       [](FakeHost& h) {
         // Clears the PATH entry that the loop sets for every case, so the home folder is the one
         // place left to find the program.
         h.path.clear();
         h.files["/home/ann/.local/bin/veltra-vpn"] = "elf";
       },
       "manual",
       {"/home/ann/.local/bin/veltra-vpn"},
       {"/home/ann/.local/bin/veltra-vpn as 1000"}},
      {"a link in ~/.local/bin, wherever it leads: the link, as the user",
       [](FakeHost& h) {
         h.path.clear();
         // The target is another user's settings directory. The link is in the plan whatever it
         // leads to, because removing it as user 1000 does not touch the target.
         h.links["/home/ann/.local/bin/veltra-vpn"] = "/home/bob/.config/veltra-vpn";
         h.files["/home/bob/.config/veltra-vpn/config.json"] = "{}";
       },
       "manual",
       {"/home/ann/.local/bin/veltra-vpn"},
       {"/home/ann/.local/bin/veltra-vpn as 1000"}},
      {"~/.local/bin a link to another user's folder with a directory of the name: nothing",
       [](FakeHost& h) {
         h.path.clear();
         // Here the folder on the way is the link, so the name below it is a directory in another
         // user's home. It is neither a file nor a link and must not enter the plan.
         h.links["/home/ann/.local/bin"] = "/home/bob/.config";
         h.files["/home/bob/.config/veltra-vpn/config.json"] = "{}";
       },
       "absent",
       {},
       {}},
      {"a directory in ~/.local/bin: nothing",
       [](FakeHost& h) {
         h.path.clear();
         // A directory of the program's name is not the program, and listing it would mean
         // removing a tree.
         h.files["/home/ann/.local/bin/veltra-vpn/x"] = "";
       },
       "absent",
       {},
       {}},
  };
  // Turns each plan's Singles into short lines, so that one comparison covers who removes which
  // entry and in what order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    h.path = {{"veltra-vpn", "/opt/bin/veltra-vpn"}};  // unless the case says otherwise
    // The setup comes after the default PATH entry, so a case can replace or clear it.
    c.setup(h);
    ScopedOps ops(h.MakeOps());
    // Giving the owner an identity lets entries in the home be planned with uid 1000. No case asks
    // for a purge, so settings play no part.
    const Plan p = Detect(false, {"/home/ann", "ann", core::Owner{1000, 1000}});
    EXPECT_EQ(p.Method, c.method);
    EXPECT_EQ(p.Files, c.files);
    Lines singles;
    for (const auto& f : p.Files) {
      auto it = p.Singles.find(f);
      // Entries removed as trees have no Single and are skipped here; the comparison of Files
      // above still covers them.
      if (it == p.Singles.end()) continue;
      const Plan::Single& how = it->second;
      if (how.as) {
        singles.push_back(fmt::format("{} as {}", f, how.as->uid));
      } else if (!how.refused.empty()) {
        singles.push_back(f + " left: " + how.refused);
      } else {
        // The short form means that the folders to walk are those of the listed path itself. If
        // along differed, it would be printed and fail the comparison.
        singles.push_back(how.along == f ? f + " along its folders" : f + " along " + how.along);
        // The fake derives a file's inode from its path, so this shows that found describes the
        // entry at along and not, say, the target of the link there. Run relies on that pair to
        // notice a replaced file.
        EXPECT_EQ(how.found.ino, std::hash<std::string>{}(how.along)) << f;
      }
    }
    // Catches a Single whose path is not in Files. Run and Steps walk Files and look up the
    // Singles, so they would pass over it.
    EXPECT_EQ(p.Singles.size(), singles.size());
    EXPECT_EQ(singles, c.singles);
    EXPECT_EQ(p.Empty(), c.files.empty());
  }
}

TEST(Detect, PurgeTakesTheOwnersSettingsAndTheirName) {
  FakeHost h;
  h.files["/home/ann/.config/veltra-vpn/config.json"] = "{}";
  ScopedOps ops(h.MakeOps());
  // The same host is asked twice. Without a purge the settings do not appear at all, not even as a
  // note, and alone they leave the plan empty.
  Plan kept = Detect(false, {"/home/ann", "ann", core::Owner{1000, 1000}});
  EXPECT_TRUE(kept.UserData.empty());
  EXPECT_TRUE(kept.Empty());
  EXPECT_TRUE(kept.Notes.empty());

  Plan purged = Detect(true, {"/home/ann", "ann", core::Owner{1000, 1000}});
  // The folder is planned as a whole, though the host was given just a file inside it.
  EXPECT_EQ(purged.UserData, (Lines{"/home/ann/.config/veltra-vpn"}));
  EXPECT_EQ(purged.User, "ann");
  ASSERT_TRUE(purged.UserIdentity);
  // The identity has to reach the plan, because Run takes on this user's rights before removing
  // the settings.
  EXPECT_EQ(purged.UserIdentity->uid, 1000u);
  EXPECT_FALSE(purged.Empty());
  EXPECT_EQ(purged.Notes, (Lines{"settings belonging to other user accounts are left alone"}));

  // An empty home must not be turned into a path such as /.config/veltra-vpn.
  EXPECT_TRUE(Detect(true, {"", "ann", {}}).UserData.empty()) << "no home, no settings";
  EXPECT_TRUE(Detect(true, {"/home/bob", "bob", {}}).UserData.empty()) << "none there";
}

// The override is compared as a whole text. One added rule, or an emptied file, means that
// somebody changed it, and then it stays with a note instead of being deleted.
TEST(Detect, TheAppArmorOverrideOnlyAsInstalled) {
  struct Case {
    std::string text;
    bool removed;
  } cases[] = {
      {std::string(kAppArmorOverrideText), true},
      {std::string(kAppArmorOverrideText) + "/srv/** r,\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeHost h;
    h.files[std::string(kAppArmorOverride)] = c.text;
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {});
    // The override is the one file on the host, so the number of entries tells whether it was
    // taken.
    EXPECT_EQ(p.Files.size(), c.removed ? 1u : 0u);
    if (c.removed) continue;
    EXPECT_EQ(p.Notes, (Lines{"/etc/apparmor.d/local/wg-quick holds rules of its own and is left alone"}));
  }
}

TEST(Detect, PacmanStanza) {
  struct Case {
    // No value stands for a host without a pacman.conf, which is different from an empty file.
    std::optional<std::string> conf;
    // True just for a header line that reads exactly [veltra-vpn] once the spaces around it are
    // trimmed. A commented-out header and a longer name do not count, matching what withoutStanza
    // would remove.
    bool want;
  } cases[] = {
      {"[options]\n\n  [veltra-vpn]  \nServer = x\n", true},
      {"[options]\n#[veltra-vpn]\n", false},
      {"[veltra-vpn-testing]\n", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeHost h;
    if (c.conf) h.files[std::string(kPacmanConf)] = *c.conf;
    ScopedOps ops(h.MakeOps());
    Plan p = Detect(false, {});
    EXPECT_EQ(p.PacmanStanza, c.want) << c.conf.value_or("(none)");
    // A section to edit is enough to make a plan, even with no file to delete.
    EXPECT_EQ(p.Empty(), !c.want);
  }
}

TEST(Plan, Steps) {
  Plan p;
  p.Command = {"apt-get", "purge", "-y", "veltra-vpn"};
  p.Files = {"/etc/veltra-vpn", "/run/veltra-vpn.status"};
  p.Repos = {"/etc/apt/sources.list.d/veltra-vpn.list"};
  p.PacmanStanza = true;
  p.UserData = {"/home/ann/.config/veltra-vpn"};
  p.Notes = {"not a step"};
  // Steps has an order of its own: the package command is printed first although Run hands it back
  // to be run last, and the repositories come after the files although Run removes them before.
  // Notes are not printed.
  EXPECT_EQ(p.Steps(),
            (Lines{"run: apt-get purge -y veltra-vpn", "delete /etc/veltra-vpn", "delete /run/veltra-vpn.status",
                   "delete /etc/apt/sources.list.d/veltra-vpn.list (Veltra package repository)",
                   "remove the [veltra-vpn] section from /etc/pacman.conf",
                   "delete /home/ann/.config/veltra-vpn (your sign-in and settings)"}));
}

// Compares the full text, since the edit goes into a system file where each line outside the
// section must survive. In the case with several sections, the second header loses the blank line
// before it and the empty piece after "C" stays, which gives "[core]\nB\n".
TEST(WithoutStanza, OnlyTheSectionAndTheBlankLineBeforeIt) {
  struct Case {
    const char* what;
    std::string in, out;
    // False must go with an unchanged text: Run skips the write when no section was found.
    bool found;
  } cases[] = {
      {"between two sections", "[options]\nA = 1\n\n[veltra-vpn]\nServer = x\nSigLevel = y\n\n[core]\nInclude = z\n",
       "[options]\nA = 1\n\n[core]\nInclude = z\n", true},
      {"at the end, the final newline kept", "[options]\nA = 1\n\n[veltra-vpn]\nServer = x\n", "[options]\nA = 1\n",
       true},
      {"one blank line goes, not every one", "[options]\n\n\n[veltra-vpn]\nServer = x\n", "[options]\n\n", true},
      {"comments and a commented-out section after it stay",
       "[options]\n\n[veltra-vpn]\n# signed\nServer = x\n\n# The testing repositories\n#[testing]\n#Include = "
       "/etc/pacman.d/mirrorlist\n",
       "[options]\n\n# The testing repositories\n#[testing]\n#Include = /etc/pacman.d/mirrorlist\n", true},
      {"several sections", "[veltra-vpn]\nA\n[core]\nB\n\n  [veltra-vpn]\t\nC\n", "[core]\nB\n", true},
      {"a header alone", "[a]\n\n[veltra-vpn]", "[a]", true},
      {"none", "[options]\nA = 1\n\n[core]\n", "[options]\nA = 1\n\n[core]\n", false},
      {"a similar name is another section", "[veltra-vpn-beta]\nServer = x\n", "[veltra-vpn-beta]\nServer = x\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [out, found] = withoutStanza(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(found, c.found);
  }
}

// Takes a full install through Detect and Run and compares the whole log. The order carries
// meaning: the service is disabled while its unit file still exists, systemd reloads after the
// file is gone, and the AppArmor profile is loaded again once the override is deleted.
TEST(Run, EverythingInOrder) {
  VELTRA_REQUIRE_ROOT();  // the user's keyring entry is purged only by root
  FakeHost h;
  InstallEverything(h);
  h.files["/home/ann/.config/veltra-vpn/config.json"] = "{}";
  h.files[std::string(kPacmanConf)] = "[options]\n\n[veltra-vpn]\nServer = x\n\n[core]\n";
  // Without the profile on the host, Run would skip apparmor_parser even with the tool on PATH.
  h.files[std::string(kAppArmorProfile)] = "profile wg-quick {}";
  // Run looks most of these tools up before using them, so each must be on PATH to show in the
  // log. systemctl is run without a lookup.
  for (const char* tool : {"keyctl", "runuser", "apparmor_parser", "gtk-update-icon-cache", "update-desktop-database",
                           "dpkg-query", "apt-get", "systemctl"}) {
    h.path[tool] = std::string("/usr/bin/") + tool;
  }
  h.outputs = {{kApt, "installed"}};
  // A failure in the middle of the list: the entries after it must still be removed, and the path
  // must appear once in left and once in the warnings.
  h.remove_errors["/etc/veltra-vpn"] = "unlinkat /etc/veltra-vpn/x: permission denied";
  h.vanished.insert("/run/veltra-vpn.status");  // no warning for what is already gone
  ScopedOps ops(h.MakeOps());

  // The home's last element is not the user's name: the keyring purge goes
  // by the name it was given.
  Plan p = Detect(true, {"/home/ann", "anna", {}});
  Lines warnings;
  const Outcome got = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, p);
  // The package command is returned and not run, so the log below has no apt-get line.
  EXPECT_EQ(got.command, (Argv{"apt-get", "purge", "-y", "veltra-vpn"}));
  EXPECT_EQ(got.left, (Lines{"/etc/veltra-vpn"}));
  EXPECT_EQ(warnings, (Lines{"Warning: could not remove /etc/veltra-vpn: unlinkat /etc/veltra-vpn/x: permission "
                             "denied\n"}));
  // The wording tells the operations apart: "remove" is a whole tree or file through removeAll,
  // "unlink ... along its folders" is a single entry with root's rights. The failed removal of
  // /etc/veltra-vpn is logged as well, since the log records attempts. Detect's queries are not in
  // it.
  const Lines want = {
      "remove /etc/apt/sources.list.d/veltra-vpn.list",
      "remove /etc/yum.repos.d/veltra-vpn.repo",
      "write /etc/pacman.conf 0644",
      "run systemctl disable --now veltra-vpn.service",
      "unlink /usr/local/bin/veltra-vpn along its folders",
      "remove /usr/local/share/veltra-vpn",
      "remove /usr/local/share/applications/veltra-vpn.desktop",
      "remove /etc/veltra-vpn",
      "remove /run/veltra-vpn",
      "remove /run/veltra-vpn.status",
      "remove /etc/apparmor.d/local/wg-quick",
      "remove /usr/local/share/icons/hicolor/512x512/apps/veltra-vpn.png",
      "remove /usr/share/icons/hicolor/48x48/apps/veltra-vpn.png",
      "remove /etc/systemd/system/veltra-vpn.service",
      "run systemctl daemon-reload",
      "run apparmor_parser -r /etc/apparmor.d/wg-quick",
      "remove /home/ann/.config/veltra-vpn",
      "run keyctl purge user veltra-vpn:token-key",
      "run runuser -u anna -- keyctl purge user veltra-vpn:token-key",
      "run gtk-update-icon-cache /usr/local/share/icons/hicolor",
      "run update-desktop-database /usr/local/share/applications",
      "run gtk-update-icon-cache /usr/share/icons/hicolor",
      "run update-desktop-database /usr/share/applications",
  };
  EXPECT_EQ(h.log, want);
  // The section and the blank line before it are gone, while the blank line before [core] stays.
  EXPECT_EQ(h.files[std::string(kPacmanConf)], "[options]\n\n[core]\n");
  EXPECT_TRUE(h.files.contains("/usr/lib/veltra-vpn/wstunnel")) << "the package manager's to remove";
}

TEST(Run, WhatIsLeftOutAndWhatFailsQuietly) {
  struct Case {
    const char* what;
    // Gets the plan too, because these plans are written by hand instead of coming from Detect.
    // That allows states Detect would not produce here, such as a section to remove from a file
    // that does not exist.
    std::function<void(FakeHost&, Plan&)> setup;
    Lines log;
    Lines warnings;
  } cases[] = {
      {"only the desktop caches, and only with their tools",
       [](FakeHost& h, Plan&) {
         // An otherwise empty plan still refreshes the caches, for both prefixes.
         // gtk-update-icon-cache is not on PATH, so its two runs are left out.
         h.path = {{"update-desktop-database", "/u"}};
       },
       {"run update-desktop-database /usr/local/share/applications",
        "run update-desktop-database /usr/share/applications"},
       {}},
      {"no keyring purge without keyctl; no runuser without settings removed",
       [](FakeHost& h, Plan& p) {
         p.Purge = true;
         p.User = "ann";
         // runuser alone is of no use: purgeKeyring returns at the missing keyctl before it looks
         // at anything else.
         h.path = {{"runuser", "/r"}};
       },
       {},
       {}},
      {"no runuser purge without settings to remove",
       [](FakeHost& h, Plan& p) {
         p.Purge = true;
         p.User = "ann";
         // Both tools are there, but the plan has no UserData, so the purge ends after root's own
         // keyring.
         h.path = {{"runuser", "/r"}, {"keyctl", "/k"}};
       },
       {"run keyctl purge user veltra-vpn:token-key"},
       {}},
      {"no user name, no runuser purge",
       [](FakeHost& h, Plan& p) {
         p.Purge = true;
         // Settings are planned but User is empty, and without a name there is nobody to hand to
         // runuser -u.
         p.UserData = {"/root/.config/veltra-vpn"};
         h.path = {{"runuser", "/r"}, {"keyctl", "/k"}};
       },
       {"remove /root/.config/veltra-vpn", "run keyctl purge user veltra-vpn:token-key"},
       {}},
      {"the AppArmor profile is reloaded only when it is there",
       [](FakeHost& h, Plan& p) {
         p.Files = {std::string(kAppArmorOverride)};
         // The parser is on PATH but the profile is not among the files, so after the override is
         // deleted there is nothing to reload.
         h.path = {{"apparmor_parser", "/a"}};
       },
       {"remove /etc/apparmor.d/local/wg-quick"},
       {}},
      {"a pacman.conf that cannot be written is a warning and stays as it was",
       [](FakeHost& h, Plan& p) {
         p.PacmanStanza = true;
         h.files[std::string(kPacmanConf)] = "[veltra-vpn]\n";
         // Makes the write fail after the section was found, so the log shows the attempt and the
         // warning carries this error.
         h.write_error = "write /etc/pacman.conf: not a regular file";
       },
       {"write /etc/pacman.conf 0644"},
       {"Warning: could not edit /etc/pacman.conf: write /etc/pacman.conf: not a regular file\n"}},
      {"a pacman.conf gone meanwhile is a warning",
       [](FakeHost&, Plan& p) { p.PacmanStanza = true; },
       {},
       {"Warning: could not edit /etc/pacman.conf: open /etc/pacman.conf: no such file or directory\n"}},
      {"a pacman.conf without the section is not written",
       [](FakeHost& h, Plan& p) {
         p.PacmanStanza = true;
         // The plan asks for the edit, but the text read at run time has no such section. Run
         // checks again and finishes without a write or a warning.
         h.files[std::string(kPacmanConf)] = "[core]\n";
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    Plan p;
    c.setup(h, p);
    // Taken before Run, to show afterwards that a failed edit changed no file.
    const auto conf = h.files;
    ScopedOps ops(h.MakeOps());
    Lines warnings;
    const Outcome done = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, p);
    EXPECT_TRUE(done.command.empty());
    EXPECT_EQ(h.log, c.log);
    EXPECT_EQ(warnings, c.warnings);
    // pacman.conf is the one thing that fails in these cases, so a warning and an entry in left go
    // together.
    EXPECT_EQ(done.left, c.warnings.empty() ? Lines{} : Lines{std::string(kPacmanConf)});
    if (!c.warnings.empty()) {
      EXPECT_EQ(h.files, conf);
    }
    // Runs the plan a second time with an empty Warner, which must not be called. It has to come
    // last, because it adds to the log and changes the files that the checks above compare.
    EXPECT_TRUE(uninstall::Run(nullptr, p).command.empty()) << "no writer: warnings dropped";
  }
}

// The program copied by hand goes as the one entry it is, with the user's
// rights the plan names; what stands there by then and is not a file or a
// link stays.
TEST(Run, ASingleGoesAloneWithItsUsersRights) {
  VELTRA_REQUIRE_ROOT();  // only root takes on another user's rights
  const std::string program = "/home/ann/.local/bin/veltra-vpn";
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> setup;
    // The user whose rights are taken on; without it, Run would remove the entry along its folders
    // with root's rights.
    std::optional<core::Owner> as;
    std::string log;
    Lines warnings;
    bool gone;
  } cases[] = {
      {"a link, as the user: its target stays",
       [&](FakeHost& h) {
         // The target is another user's settings folder, which would be lost if the link were
         // followed.
         h.links[program] = "/home/bob/.config/veltra-vpn";
         h.files["/home/bob/.config/veltra-vpn/config.json"] = "{}";
       },
       core::Owner{1000, 1000},
       "unlink " + program + " as 1000",
       {},
       true},
      {"a file, as the user",
       [&](FakeHost& h) { h.files[program] = "elf"; },
       core::Owner{1000, 1000},
       "unlink " + program + " as 1000",
       {},
       true},
      {"a directory there by now: left, with a warning",
       [&](FakeHost& h) { h.files[program + "/keep"] = "keep"; },
       core::Owner{1000, 1000},
       "unlink " + program + " as 1000",
       {"Warning: could not remove " + program + ": unlink " + program + ": is a directory\n"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    c.setup(h);
    Plan p;
    p.Method = "manual";
    p.Files = {program};
    // Creates the Single with as set and refused empty, which sends dropSingle to the branch that
    // becomes the user and calls removeEntry.
    p.Singles[program].as = c.as;
    // All files but the program, remembered before Run to prove later that nothing else was
    // touched.
    auto others = h.files;
    others.erase(program);
    ScopedOps ops(h.MakeOps());
    Lines warnings;
    const Outcome done = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, p);
    // Exactly one line: the "as 1000" shows that the user's rights were in force at the moment of
    // the unlink, not merely asked for.
    EXPECT_EQ(h.log, (Lines{c.log}));
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(done.left, c.gone ? Lines{} : Lines{program});
    EXPECT_EQ(h.KindAt(program).has_value(), !c.gone);
    // The program's own entry is taken out on both sides, so one comparison fits whether it was
    // removed or not. In the directory case the file below it is part of others and must still be
    // there.
    h.files.erase(program);
    EXPECT_EQ(h.files, others) << "nothing else goes";
    // setfsuid with -1 changes nothing and returns the current file-system uid. A 0 shows that the
    // borrowed rights ended with dropSingle; otherwise later removals would run as user 1000.
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0) << "root's rights back afterwards";
  }
}

// With root's rights, the link on PATH and the program it led to go
// through the folders the plan found, and only while each is the entry
// found there; a copy on a way others can change is not touched at all.
TEST(Run, WithRootsRightsAnEntryGoesOnlyAsThePlanFoundIt) {
  const std::string link = "/usr/local/sbin/veltra-vpn", program = "/opt/veltra/veltra-vpn-1.0";
  const std::string along = " along its folders", shared = "/srv/shared/bin/veltra-vpn";
  struct Case {
    const char* what;
    // Changes the host after Detect and before Run, in the gap where somebody else could act on a
    // real machine.
    std::function<void(FakeHost&)> after_plan;
    Lines log;
    Lines left;
    Lines warnings;
  } cases[] = {
      {"as found", [](FakeHost&) {}, {"unlink " + link + along, "unlink " + program + along}, {}, {}},
      {"the program's folder swapped for a link to another program's",
       [&](FakeHost& h) {
         // The planned folder now leads to /srv/other, where a file of the same name stands.
         // Opening the path normally would delete that file.
         h.files.erase(program);
         h.links["/opt/veltra"] = "/srv/other";
       },
       {"unlink " + link + along, "unlink " + program + along},
       {program},
       {"Warning: could not remove " + program + ": open /opt/veltra: is a symbolic link (not followed)\n"}},
      {"the program replaced by another file",
       [&](FakeHost& h) { h.inodes[program] = 7; },
       {"unlink " + link + along, "unlink " + program + along},
       {program},
       {"Warning: could not remove " + program + ": " + program +
        ": another file stands there since the plan was made\n"}},
      {"the link replaced by a file",
       [&](FakeHost& h) {
         // The path is the same but a regular file now stands where the plan saw a link. The kind
         // is part of what was found, so it stays.
         h.links.erase(link);
         h.files[link] = "another's";
       },
       {"unlink " + link + along, "unlink " + program + along},
       {link},
       {"Warning: could not remove " + link + ": " + link + ": another file stands there since the plan was made\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    h.path["veltra-vpn"] = link;
    h.links[link] = program;
    h.files[program] = "elf";
    h.files["/srv/other/veltra-vpn-1.0"] = "another's";
    ScopedOps ops(h.MakeOps());
    // No owner is given and root owns the folders, so both entries are planned with root's rights.
    const Plan p = Detect(false, {});
    // Stops the case if the plan is not the expected one, since the later changes make sense only
    // for these two entries.
    ASSERT_EQ(p.Files, (Lines{link, program}));
    c.after_plan(h);
    Lines warnings;
    const Outcome done = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, p);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(done.left, c.left);
    // Keeps the removal attempts alone. Both are expected in each case, which shows that a refused
    // entry does not stop the one after it or before it.
    Lines unlinks;
    std::ranges::copy_if(h.log, std::back_inserter(unlinks),
                         [](const std::string& l) { return l.starts_with("unlink"); });
    EXPECT_EQ(unlinks, c.log);
    EXPECT_EQ(h.files["/srv/other/veltra-vpn-1.0"], "another's");
  }

  // A copy on a way that others can change: a warning, and nothing tried.
  FakeHost h;
  h.path["veltra-vpn"] = shared;
  // Group 50 may write this folder, so the plan holds a reason instead of a way to remove the
  // copy.
  h.owners["/srv/shared"] = {Entry::Kind::kDir, 0, 50, 0775};
  h.files[shared] = "elf";
  ScopedOps ops(h.MakeOps());
  Lines warnings;
  const Outcome done = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, Detect(false, {}));
  EXPECT_EQ(warnings, (Lines{"Warning: could not remove " + shared +
                             ": users other than root can change /srv/shared; remove it yourself\n"}));
  EXPECT_EQ(done.left, (Lines{shared}));
  EXPECT_TRUE(h.files.contains(shared));
  // The log has no attempt at all: a refused entry turns into a warning before any operation is
  // called on it.
  EXPECT_TRUE(std::ranges::none_of(h.log, [](const std::string& l) { return l.starts_with("unlink"); }));
}

// The places an install uses are reached through the folders their paths
// name: a link on the way under /usr/local (whose staff group may swap a
// folder there) is a redirection, and what lies past it is left, said so
// in the plan and named in a warning; a link only root can have made
// elsewhere (/var/run) leads to the place itself, listed once.
TEST(Run, ALinkOnTheWayToAPlaceOfOursIsNotFollowed) {
  const std::string bin = "/usr/local/bin/veltra-vpn", share = "/usr/local/share/veltra-vpn",
                    desktop = "/usr/local/share/applications/veltra-vpn.desktop",
                    icon = "/usr/local/share/icons/hicolor/48x48/apps/veltra-vpn.png";
  // The program, one data file and the desktop entry of a tarball install. It captures by value
  // and is used both as a setup of its own and as the start of other cases.
  auto tarball = [=](FakeHost& h) {
    h.files[bin] = "elf";
    h.files[share + "/icon.png"] = "png";
    h.files[desktop] = "[Desktop Entry]";
  };
  // Another folder with entries of the tarball's names, which must stay.
  auto victim = [](FakeHost& h, const std::string& dir) {
    // In a folder that a link leads to, these names match what the uninstaller looks for, plus a
    // near match, veltra-vpn.d. If a link were followed, some of them would be deleted.
    h.files[dir + "/veltra-vpn"] = "root's own";
    h.files[dir + "/veltra-vpn.d/keep"] = "keep";
    h.files[dir + "/applications/veltra-vpn.desktop"] = "another's";
  };
  const std::string link_share = "/usr/local/share is a symbolic link; remove it yourself";
  const std::string link_bin = "/usr/local/bin is a symbolic link; remove it yourself";
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> setup;
    std::string method;
    Lines steps;
    Lines gone;  // the files of the host that are gone afterwards, sorted
    Lines left;
    // False where /usr/local/share is reached through a link: the cache tools write into the
    // folder they are given, so they must not be started on it.
    bool localCaches = true;  // the desktop caches of /usr/local/share are refreshed
  } cases[] = {
      {"a plain tarball install: removed whole",
       tarball,
       "tarball",
       {"delete " + bin, "delete " + share, "delete " + desktop},
       {bin, desktop, share + "/icon.png"},
       {}},
      {"/usr/local/share a link to another folder: nothing there goes",
       [&](FakeHost& h) {
         h.files[bin] = "elf";
         h.links["/usr/local/share"] = "/srv/data";
         victim(h, "/srv/data");
         h.files["/srv/data/applications/veltra-vpn.desktop"] = "another's";
         // Seen through the link, this is an old icon at its usual place, so it gives a third
         // entry to leave besides the data folder and the desktop file.
         h.files["/srv/data/icons/hicolor/48x48/apps/veltra-vpn.png"] = "another's";
       },
       "tarball",
       {"delete " + bin, "leave " + share + ": " + link_share, "leave " + desktop + ": " + link_share,
        "leave " + icon + ": " + link_share},
       {bin},
       {share, desktop, icon},
       false},
      {"/usr/local/bin a link, the program run by its full path: the other folder's program stays",
       [&](FakeHost& h) {
         tarball(h);
         // Takes the program away from its plain folder, as /usr/local/bin becomes a link to a
         // folder with another veltra-vpn in it. The entries under /usr/local/share are still
         // reached plainly and go.
         h.files.erase(bin);
         h.links["/usr/local/bin"] = "/opt/other";
         victim(h, "/opt/other");
       },
       "tarball",
       {"leave " + bin + ": " + link_bin, "delete " + share, "delete " + desktop},
       {desktop, share + "/icon.png"},
       {bin}},
      {"/usr/local/bin a link, the program found there on PATH: the same",
       [&](FakeHost& h) {
         tarball(h);
         h.files.erase(bin);
         h.links["/usr/local/bin"] = "/opt/other";
         victim(h, "/opt/other");
         // Found through PATH as well, the program must not be treated as a copy made by hand,
         // which would resolve the link and delete /opt/other/veltra-vpn.
         h.path["veltra-vpn"] = bin;
       },
       "tarball",
       {"leave " + bin + ": " + link_bin, "delete " + share, "delete " + desktop},
       {desktop, share + "/icon.png"},
       {bin}},
      {"/usr/local itself a link, even one only root could make: all of it left",
       [&](FakeHost& h) {
         // The link lies higher up, so the reasons name /usr/local, the first link on the way.
         // Nothing is removed, and the caches below it are not refreshed either.
         h.links["/usr/local"] = "/srv/local";
         h.files["/srv/local/bin/veltra-vpn"] = "elf";
         h.files["/srv/local/share/veltra-vpn/icon.png"] = "png";
       },
       "tarball",
       {"leave " + bin + ": /usr/local is a symbolic link; remove it yourself",
        "leave " + share + ": /usr/local is a symbolic link; remove it yourself"},
       {},
       {bin, share},
       false},
      {"/var/run a link of root's to /run: the runtime folder, once, where it is",
       [](FakeHost& h) {
         // kLeftovers names both /var/run/veltra-vpn and /run/veltra-vpn. Root alone can change
         // /var here, so the link is resolved, both names give the same place, and it is listed
         // once.
         h.links["/var/run"] = "/run";
         h.files["/run/veltra-vpn/state.json"] = "{}";
       },
       "absent",
       {"delete /run/veltra-vpn"},
       {"/run/veltra-vpn/state.json"},
       {}},
      {"/var/lib a link made in a folder a group can write: left",
       [](FakeHost& h) {
         // The group's right to write /var is the difference from the case before: a member could
         // have made the link, so what it leads to is not taken for ours.
         h.owners["/var"] = {Entry::Kind::kDir, 0, 50, 0775};
         h.links["/var/lib"] = "/srv/lib";
         h.files["/srv/lib/veltra-vpn/x"] = "another's";
       },
       "absent",
       {"leave /var/lib/veltra-vpn: /var/lib is a symbolic link; remove it yourself"},
       {},
       {"/var/lib/veltra-vpn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    h.path = {{"gtk-update-icon-cache", "/usr/bin/gtk-update-icon-cache"},
              {"update-desktop-database", "/usr/bin/update-desktop-database"}};
    c.setup(h);
    // Copied after the setup and before Run, to work out which files disappeared.
    const auto before = h.files;
    ScopedOps ops(h.MakeOps());
    const Plan p = Detect(false, {});
    EXPECT_EQ(p.Method, c.method);
    // The plan already tells the user what will be left and why, before anything is removed.
    EXPECT_EQ(p.Steps(), c.steps);
    Lines warnings;
    const Outcome done = uninstall::Run([&](std::string_view w) { warnings.emplace_back(w); }, p);
    Lines gone;
    // Compares by path what was there with what is still there, which catches files removed
    // through a link as well as planned ones.
    for (const auto& [path, text] : before) {
      if (!h.files.contains(path)) gone.push_back(path);
    }
    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(done.left, c.left);
    // Must stop the case on a mismatch, because the loop below indexes warnings by the positions
    // in left.
    ASSERT_EQ(warnings.size(), c.left.size());
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_TRUE(warnings[i].starts_with("Warning: could not remove " + c.left[i] + ": ")) << warnings[i];
      EXPECT_TRUE(warnings[i].ends_with("; remove it yourself\n")) << warnings[i];
    }
    // The caches under /usr/share are refreshed in each case. Those of /usr/local/share are put in
    // front when expected, since Run takes that prefix first.
    Lines runs, want = {"run gtk-update-icon-cache /usr/share/icons/hicolor",
                        "run update-desktop-database /usr/share/applications"};
    std::ranges::copy_if(h.log, std::back_inserter(runs), [](const std::string& l) { return l.starts_with("run "); });
    if (c.localCaches) {
      want.insert(want.begin(), {"run gtk-update-icon-cache /usr/local/share/icons/hicolor",
                                 "run update-desktop-database /usr/local/share/applications"});
    }
    EXPECT_EQ(runs, want) << "no cache is written through a link";
  }

  // The settings reached through a link of the home's, with the user's
  // rights: from where they are.
  FakeHost h;
  // The target is relative to /, the folder that holds the link, so /home/ann is /var/home/ann.
  // The plan names the resolved folder, and removing it passes through no link.
  h.links["/home"] = "var/home";
  h.files["/var/home/ann/.config/veltra-vpn/config.json"] = "{}";
  ScopedOps ops(h.MakeOps());
  const Plan p = Detect(true, {"/home/ann", "ann", {}});
  EXPECT_EQ(p.UserData, (Lines{"/var/home/ann/.config/veltra-vpn"}));
  // An empty Warner is allowed, so what went wrong would show in left alone.
  const Outcome done = uninstall::Run({}, p);
  EXPECT_TRUE(done.left.empty());
  EXPECT_TRUE(h.files.empty());
}

// The hand-over script: its text, and what it does under /bin/sh with a
// stand-in package command.
TEST(FinalCommand, ScriptTextAndRun) {
  // No package command means no script: an empty vector, rather than a shell that would only do
  // the PATH check.
  EXPECT_TRUE(FinalCommand({}).empty());
  // Written out in full so that a change of the script shows here. The doubled backslashes leave
  // \n in the script for printf to turn into a newline.
  const std::string golden =
      "apt-get purge -y veltra-vpn\n"
      "if command -v veltra-vpn >/dev/null 2>&1; then\n"
      "    printf '\\n%s\\n' \"Warning: a veltra-vpn binary is still on your PATH at: $(command -v veltra-vpn)\"\n"
      "    exit 1\n"
      "fi\n"
      "printf '\\n%s\\n' \"Veltra VPN has been uninstalled.\"";
  const Argv argv = FinalCommand({"apt-get", "purge", "-y", "veltra-vpn"});
  ASSERT_EQ(argv, (Argv{"/bin/sh", "-c", golden}));

  struct Case {
    const char* what;
    int package_status;
    bool removes_program;
    // BIN stands for the temporary folder, which is known only when the case runs.
    std::string out;
    int status;
  } cases[] = {
      {"removed", 0, true, "\nVeltra VPN has been uninstalled.\n", 0},
      {"the package command failed but the program is gone", 100, true, "\nVeltra VPN has been uninstalled.\n", 0},
      {"a copy is left on PATH", 0, false, "\nWarning: a veltra-vpn binary is still on your PATH at: BIN/veltra-vpn\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    veltra::testing::TempDir tmp;
    const std::string bin = (tmp.path() / "bin").string(), log = (tmp.path() / "args").string();
    std::filesystem::create_directories(bin);
    // Writes an executable shell script into bin; the mode is needed for the shell to find it as a
    // command.
    auto script = [&](const std::string& name, const std::string& body) {
      const std::string p = bin + "/" + name;
      veltra::testing::WriteFile(p, "#!/bin/sh\n" + body + "\n");
      ::chmod(p.c_str(), 0755);
    };
    // Not run by the script under test. It has to be there and executable, so that command -v
    // finds it when the package command does not remove it.
    script("veltra-vpn", "exit 0");
    // Records its arguments, deletes the program when the case says so, and exits with the chosen
    // status even after a successful rm.
    script("apt-get", "echo \"$@\" > " + log + (c.removes_program ? "; rm " + bin + "/veltra-vpn" : "") + "; exit " +
                          std::to_string(c.package_status));
    core::RunOptions o;
    o.env = std::vector<std::string>{"PATH=" + bin + ":/usr/bin:/bin"};
    auto r = core::Run(argv, o);
    ASSERT_TRUE(r) << r.error().Message();
    std::string want = c.out;
    // Puts the real folder in place of BIN in the one expected text that has it, as command -v
    // prints the full path.
    if (auto at = want.find("BIN"); at != std::string::npos) want.replace(at, 3, bin);
    EXPECT_EQ(r->out, want);
    EXPECT_EQ(r->exit_code, c.status);
    // Shows that the words of the command reached the package tool as given, in all three cases.
    EXPECT_EQ(veltra::testing::ReadFile(log), "purge -y veltra-vpn\n");
  }
}

}  // namespace
}  // namespace veltra::uninstall

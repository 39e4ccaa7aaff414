// How veltra-vpn was installed on this host, what belongs to it, and its
// removal.
//
//   auto plan = uninstall::Detect(purge, owner);   // looks, changes nothing
//   for (const auto& s : plan.Steps()) print(s);
//   auto done = uninstall::Run(warn, plan);        // all but the package manager
//   auto argv = uninstall::FinalCommand(done.command);  // /bin/sh script running it
//
// The host is reached only through the operations of host.h.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "uninstall/host.h"

namespace veltra::uninstall {

inline constexpr std::string_view kProgram = "veltra-vpn";
inline constexpr std::string_view kPacmanConf = "/etc/pacman.conf";
inline constexpr std::string_view kSystemdUnit = "/etc/systemd/system/veltra-vpn.service";
inline constexpr std::string_view kAppArmorOverride = "/etc/apparmor.d/local/wg-quick";
inline constexpr std::string_view kAppArmorProfile = "/etc/apparmor.d/wg-quick";
// What the installer writes into the AppArmor override for wg-quick; a file
// holding anything else was changed since and is left alone.
inline constexpr std::string_view kAppArmorOverrideText =
    "# veltra-vpn: wg-quick reads the tunnel configuration from veltra-vpn's runtime directory.\n"
    "/{,var/}run/veltra-vpn/ r,\n"
    "/{,var/}run/veltra-vpn/*.conf r,\n";

// The user whose sign-in and settings belong to this installation.
struct SettingsOwner {
  std::string home;  // may be empty
  // The login name of the user who raised the uninstaller (sudo, doas,
  // pkexec), whose keyring entry is purged too; empty when unknown.
  std::string name;
  // Their settings and a program in their ~/.local/bin are removed with
  // their rights, when set (the program is also looked at with them).
  std::optional<core::Owner> identity;
};

struct Plan {
  std::string Method = "absent";  // "absent", "package", "manual" or "tarball"
  std::string Family;             // the owning package family when Method is "package"
  bool Purge = false;
  std::vector<std::string> Command;  // the package manager's remove or purge command
  std::vector<std::string> Files;
  std::vector<std::string> Repos;
  bool PacmanStanza = false;
  std::vector<std::string> UserData;
  std::vector<std::string> Notes;
  // How each entry of Files that is one file or link, never a tree, is
  // removed: the program (at the tarball's place or copied by hand) and the
  // links of our name that led to it. Each goes as that one entry, a link
  // as the link. Any other entry here, a tree too, is one the plan leaves
  // (`refused`): a link stands on the way to it.
  struct Single {
    // With this user's file-system rights, at the path as it is: the one
    // user other than root whose folders lie on the way to it, or whose
    // home it lies in.
    std::optional<core::Owner> as;
    // Otherwise with root's rights: through the folders this path names,
    // none of them a link when the plan was made, each opened from "/"
    // without following one, and only while the entry there is still the
    // one found (its kind, device and inode). A folder swapped for a link
    // since, or another file put in its place, makes it a warning and it
    // stays.
    std::string along;
    Entry found;
    // When set, it is not removed at all, and this says why: a copy on PATH
    // on a way that others than root can change, or a place reached through
    // a link on the way to it.
    std::string refused;
  };
  std::map<std::string, Single> Singles;
  // For the purge: whose keyring entry goes too, and as whom UserData is
  // removed.
  std::string User;
  std::optional<core::Owner> UserIdentity;

  // Nothing to run or remove (Method and Notes do not count).
  bool Empty() const;
  // One line per thing the plan does, and per entry it leaves.
  std::vector<std::string> Steps() const;
};

// Finds the installation; reads the host, changes nothing, never fails.
Plan Detect(bool purge, const SettingsOwner& owner);

// Receives each warning line ("Warning: ...\n"); may be empty.
using Warner = std::function<void(std::string_view line)>;

struct Outcome {
  std::vector<std::string> command;  // the package manager's, still to run
  // What of the plan is still there: the paths it could not remove, and
  // the pacman.conf it could not edit; each was named in a warning.
  std::vector<std::string> left;
};

// Carries out everything but the package command and returns that command.
// Never stops early: removal and edit failures become warnings.
Outcome Run(const Warner& warn, const Plan& plan);

// The argument vector of the /bin/sh script that runs the package command
// and then checks that no veltra-vpn is left on PATH; empty for an empty
// command.
std::vector<std::string> FinalCommand(const std::vector<std::string>& command);

// The pieces, for tests.

// The text without the "[veltra-vpn]" sections, and whether there was one.
// A section is its header and the lines up to the next header, less the
// comments and blank lines at its end (those introduce what follows); one
// blank line before the header goes with it.
std::pair<std::string, bool> withoutStanza(std::string_view text);

}  // namespace veltra::uninstall

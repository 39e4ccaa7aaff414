// Detect: which package family owns the program, which of the files an
// install leaves are on this host, and what else of it there is.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "core/files.h"
#include "core/fs_identity.h"
#include "core/text.h"
#include "uninstall/host.h"
#include "uninstall/paths.h"
#include "uninstall/uninstall.h"

namespace veltra::uninstall {
namespace {

using Argv = std::vector<std::string>;

struct family {
  std::string_view familyName;
  Argv ownerQuery;
  // The query's output must hold this (empty: any output will do) ...
  std::string_view ownerText;
  // ... or, when set, be exactly this once trimmed: dpkg's status word
  // "installed" is also the end of "not-installed" and "half-installed".
  bool ownerTextExact;
  std::vector<Argv> removeCommands;
  std::vector<Argv> purgeCommands;
  std::vector<std::string_view> repoFiles;
};

const std::vector<family>& families() {
  static const std::vector<family> table = [] {
    const std::vector<Argv> rpm_tools = {{"dnf", "remove", "-y", "veltra-vpn"},
                                         {"yum", "remove", "-y", "veltra-vpn"},
                                         {"zypper", "--non-interactive", "remove", "veltra-vpn"},
                                         {"rpm", "-e", "veltra-vpn"}};
    return std::vector<family>{
        {"apt",
         {"dpkg-query", "-W", "-f=${db:Status-Status}", "veltra-vpn"},
         "installed",
         true,
         {{"apt-get", "remove", "-y", "veltra-vpn"}},
         {{"apt-get", "purge", "-y", "veltra-vpn"}},
         {"/etc/apt/sources.list.d/veltra-vpn.list", "/usr/share/keyrings/veltra-vpn-archive-keyring.gpg"}},
        {"rpm", {"rpm", "-q", "veltra-vpn"}, "", false, rpm_tools, rpm_tools, {"/etc/yum.repos.d/veltra-vpn.repo"}},
        {"pacman",
         {"pacman", "-Q", "veltra-vpn"},
         "",
         false,
         {{"pacman", "-Rs", "--noconfirm", "veltra-vpn"}},
         {{"pacman", "-Rns", "--noconfirm", "veltra-vpn"}},
         {}},
        {"apk",
         {"apk", "info", "-e", "veltra-vpn"},
         "veltra-vpn",
         false,
         {{"apk", "del", "veltra-vpn"}},
         {{"apk", "del", "veltra-vpn"}},
         {}},
    };
  }();
  return table;
}

bool owns(const HostOps& ops, const family& f) {
  if (!ops.lookPath(f.ownerQuery[0])) return false;
  auto out = ops.runOutput(f.ownerQuery);
  if (!out) return false;
  if (f.ownerTextExact) return core::TrimSpace(*out) == f.ownerText;
  return f.ownerText.empty() || out->find(f.ownerText) != std::string::npos;
}

const family* owningFamily(const HostOps& ops) {
  for (const auto& f : families()) {
    if (owns(ops, f)) return &f;
  }
  return nullptr;
}

Argv pickCommand(const HostOps& ops, const std::vector<Argv>& commands) {
  for (const auto& c : commands) {
    if (ops.lookPath(c[0])) return c;
  }
  return {};
}

bool exists(const HostOps& ops, std::string_view path) { return ops.statPath(std::string(path)).has_value(); }

bool knownPath(std::string_view path) {
  return std::find(kTarballFiles.begin(), kTarballFiles.end(), path) != kTarballFiles.end() ||
         std::find(kPackageFiles.begin(), kPackageFiles.end(), path) != kPackageFiles.end();
}

std::string joinPath(std::string_view dir, std::initializer_list<std::string_view> parts) {
  std::string p(dir);
  for (auto part : parts) {
    if (!p.ends_with('/')) p += '/';
    p += part;
  }
  return p;
}

std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> out;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// A folder only root can change: root's, and writable by no one else (a
// sticky bit does not help: anyone may add a link of their own there).
bool onlyRootCanChange(const Entry& folder) {
  return folder.kind == Entry::Kind::kDir && folder.uid == 0 && (folder.mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder that only its owner, a user other than root, can change.
bool onlyItsUserCanChange(const Entry& folder) {
  return folder.kind == Entry::Kind::kDir && folder.uid != 0 && (folder.mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A link followed at the end of the path being walked: one of the chain of
// links the path leads through.
struct hop {
  std::string path;  // no link in its folders
  Entry entry;
  bool rootOnly;  // every folder looked into up to it is one only root can change
};

// Where a path leads, its links followed one component at a time from "/"
// (the last one only when followLast), and who can change the folders
// looked into on the way.
struct walk {
  bool ok = false;   // it leads somewhere, within the hop limit
  std::string path;  // where it ends, no link left in its folders
  Entry entry;       // what is there
  Entry folder;      // the folder holding it
  // The first folder on the way that a group or anyone may write, and the
  // first folder of each other user that only they can write, with the
  // folder's own entry.
  std::string shared;
  std::map<uid_t, std::pair<std::string, Entry>> users;
  std::vector<hop> hops;

  bool rootOnly() const { return shared.empty() && users.empty(); }
  void lookInto(const std::string& dir, const Entry& e) {
    if (onlyRootCanChange(e)) return;
    if (onlyItsUserCanChange(e)) {
      users.try_emplace(e.uid, dir, e);
    } else if (shared.empty()) {
      shared = dir;
    }
  }
};

walk walkPath(const HostOps& ops, std::string_view start, bool followLast) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  walk w;
  if (!start.starts_with('/')) return w;
  std::deque<std::string> rest = components(start);
  std::string dir = "/";
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      // dir has no link in it, so its parent is the text before its last
      // slash, and every folder above it was looked into on the way down.
      dir = core::DirOf(dir);
      continue;
    }
    auto folder = ops.lstatPath(dir);
    if (!folder || folder->kind != Entry::Kind::kDir) return w;
    w.lookInto(dir, *folder);
    const std::string path = joinPath(dir, {name});
    auto entry = ops.lstatPath(path);
    if (!entry) return w;
    if (entry->kind == Entry::Kind::kLink && (followLast || !rest.empty())) {
      auto target = ops.readLink(path);
      if (!target || target->empty() || ++links > kMaxLinks) return w;
      if (rest.empty()) w.hops.push_back({path, *entry, w.rootOnly()});
      if (target->starts_with('/')) dir = "/";
      auto more = components(*target);
      rest.insert(rest.begin(), more.begin(), more.end());
      continue;
    }
    if (rest.empty()) {
      w.ok = true;
      w.path = path;
      w.entry = *entry;
      w.folder = *folder;
      return w;
    }
    if (entry->kind != Entry::Kind::kDir) return w;
    dir = path;
  }
  return w;  // "/" itself: no program
}

// The entry a walk ended at, removed with root's rights along its folders
// while it is still the one found.
Plan::Single alongFolders(const walk& w) {
  return Plan::Single{.as = {}, .along = w.path, .found = w.entry, .refused = {}};
}

// The first folder on the way to an absolute path, looked at from "/" down,
// that is a symbolic link; empty when there is none.
std::string linkOnTheWay(const HostOps& ops, std::string_view path) {
  std::deque<std::string> parts = components(path);
  if (!parts.empty()) parts.pop_back();
  std::string dir;
  for (const auto& part : parts) {
    dir += "/" + part;
    auto e = ops.lstatPath(dir);
    if (!e || e->kind == Entry::Kind::kLink) return e ? dir : std::string();
    if (e->kind != Entry::Kind::kDir) return {};
  }
  return {};
}

bool inUsrLocal(std::string_view path) { return path.starts_with("/usr/local/"); }

// A place of ours as it is to be removed: the path, with no link in its
// folders, or the place left and why.
struct place {
  std::string path;
  std::string refused;
};

// Where a listed place is. Its removal opens its folders from "/" without
// following a link, so a link on the way is looked at here: one that only
// root can have made, on a way only root can change (/var/run on most
// systems), leads to where the place really is; any other is a
// redirection, and the place is left to the user. Under /usr/local no link
// is followed at all: the tarball's place is root's to remove whoever else
// may write there (Debian's staff group), but only in the folders the path
// names, not through a link one of those writers put in their place.
std::optional<place> locate(const HostOps& ops, std::string_view listed) {
  if (!exists(ops, listed)) return std::nullopt;
  const std::string link = linkOnTheWay(ops, listed);
  if (link.empty()) return place{std::string(listed), {}};
  if (!inUsrLocal(listed)) {
    const walk w = walkPath(ops, listed, false);
    if (w.ok && w.rootOnly()) return place{w.path, {}};
  }
  return place{std::string(listed), fmt::format("{} is a symbolic link; remove it yourself", link)};
}

// Adds the listed places that exist to Files, each where it is and once;
// one left is listed with why.
template <class List>
void addPlaces(const HostOps& ops, const List& list, Plan& plan) {
  for (const auto& listed : list) {
    auto at = locate(ops, listed);
    if (!at || std::ranges::find(plan.Files, at->path) != plan.Files.end()) continue;
    plan.Files.push_back(at->path);
    if (!at->refused.empty())
      plan.Singles[at->path] = Plan::Single{.as = {}, .along = {}, .found = {}, .refused = at->refused};
  }
}

// The package repositories' files that exist, each where it is. One left
// for a link on the way stays listed as it was: its removal refuses the
// link and says so.
template <class List>
void addRepos(const HostOps& ops, const List& list, std::vector<std::string>& out) {
  for (const auto& listed : list) {
    if (auto at = locate(ops, listed)) out.push_back(at->refused.empty() ? at->path : std::string(listed));
  }
}

// How a copy found on PATH, or the link there, goes, by who can change the
// folders on the way to it: root alone, with root's rights along them; one
// other user alone (their folders writable by nobody else), with that
// user's rights; anyone else, not at all: whoever can swap a folder on the
// way could have root remove what they choose.
Plan::Single copyRemoval(const walk& at) {
  Plan::Single s;
  if (!at.shared.empty()) {
    s.refused = fmt::format("users other than root can change {}; remove it yourself", at.shared);
  } else if (at.users.size() > 1) {
    s.refused = fmt::format("{} and {} belong to different users; remove it yourself", at.users.begin()->second.first,
                            std::next(at.users.begin())->second.first);
  } else if (at.users.size() == 1) {
    const Entry& folder = at.users.begin()->second.second;
    s.as = core::Owner{folder.uid, folder.gid};
  } else {
    s = alongFolders(at);
  }
  return s;
}

std::string_view baseName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// What of the program goes, in order: the entries and how each goes.
using program = std::vector<std::pair<std::string, Plan::Single>>;

bool packaged(std::string_view path) { return knownPath(path) || path == "/usr/bin/veltra-vpn"; }

// Whether the file a link leads to is this program: the running program's
// own file, or one named like it (a versioned copy, veltra-vpn-1.0). A link
// of our name to anything else (a multi-call launcher, a sandbox wrapper, a
// store's dispatcher) belongs to that other program, which stays.
bool isThisProgram(const HostOps& ops, const walk& end) {
  if (baseName(end.path).starts_with(kProgram)) return true;
  auto self = ops.runningProgram();
  return self && self->dev == end.entry.dev && self->ino == end.entry.ino;
}

// The program that PATH finds, when it is a copy of our own: where it leads
// is not one of the places an install puts it. A link there is followed to
// its target only when no one but root can have made the way to it and the
// target is this program as a regular file; then the links of our name on
// the way and the target go, in that order. Otherwise the link itself is
// what goes, as the folders on the way to it allow.
std::optional<program> onPath(const HostOps& ops) {
  auto found = ops.lookPath(std::string(kProgram));
  if (!found) return std::nullopt;
  // The tarball's place reached through a link: the tarball's entry, left.
  if (knownPath(*found) && !linkOnTheWay(ops, *found).empty()) return std::nullopt;
  const walk at = walkPath(ops, *found, false);
  if (!at.ok) return std::nullopt;
  const walk end = at.entry.kind == Entry::Kind::kLink ? walkPath(ops, at.path, true) : at;
  if (!end.ok || packaged(end.path)) return std::nullopt;
  // The tarball's place is root's to remove, whoever else may write there
  // (Debian's /usr/local is the staff group's).
  const Plan::Single how = knownPath(*found) || knownPath(at.path) ? alongFolders(at) : copyRemoval(at);
  switch (at.entry.kind) {
    case Entry::Kind::kFile:
      return program{{at.path, how}};
    case Entry::Kind::kLink:
      if (end.rootOnly() && end.entry.kind == Entry::Kind::kFile && isThisProgram(ops, end)) {
        program p;
        for (const hop& h : end.hops) {
          if (baseName(h.path) == kProgram) p.emplace_back(h.path, Plan::Single{{}, h.path, h.entry, {}});
        }
        p.emplace_back(end.path, alongFolders(end));
        return p;
      }
      return program{{at.path, how}};
    default:
      return std::nullopt;
  }
}

// What lies at a path of the user's home, looked at with the user's rights
// (root sees no more of it than they could); an error when those cannot be
// had.
core::Result<Entry> lookAsUser(const HostOps& ops, const std::optional<core::Owner>& who, const std::string& path) {
  std::optional<core::FsIdentity> as;
  if (who && ::geteuid() == 0) {
    auto become = core::FsIdentity::Become(*who);
    if (!become) return core::Fail(become.error());
    as.emplace(std::move(*become));
  }
  return ops.lstatPath(path);
}

// Where the user's settings folder is, its folders' links followed with
// the user's rights (a home reached through a link, as /home is on some
// systems): they are removed with those rights, from that place, through
// folders opened without following a link. As found when that fails.
std::string whereTheUserHasIt(const HostOps& ops, const std::optional<core::Owner>& who, const std::string& path) {
  std::optional<core::FsIdentity> as;
  if (who && ::geteuid() == 0) {
    auto become = core::FsIdentity::Become(*who);
    if (!become) return path;
    as.emplace(std::move(*become));
  }
  const walk w = walkPath(ops, path, false);
  return w.ok ? w.path : path;
}

// A program copied into ~/.local/bin: the user's, so it counts only as a
// regular file or a link, and goes with their rights as that one entry.
// Without a user to act as, it is root's own home's, and goes as a copy on
// PATH would.
std::optional<program> inHome(const HostOps& ops, const SettingsOwner& owner) {
  if (owner.home.empty()) return std::nullopt;
  const std::string p = joinPath(owner.home, {".local", "bin", kProgram});
  if (packaged(p)) return std::nullopt;
  auto e = lookAsUser(ops, owner.identity, p);
  if (!e || (e->kind != Entry::Kind::kFile && e->kind != Entry::Kind::kLink)) return std::nullopt;
  if (owner.identity) return program{{p, Plan::Single{owner.identity, {}, {}, {}}}};
  const walk at = walkPath(ops, p, false);
  if (!at.ok) return std::nullopt;
  return program{{p, copyRemoval(at)}};
}

// A program copied by hand onto PATH or into ~/.local/bin.
std::optional<program> manualBinary(const HostOps& ops, const SettingsOwner& owner) {
  if (auto p = onPath(ops)) return p;
  return inHome(ops, owner);
}

// Whether the plan removes what is at a path (no link in its folders): it
// is one of the plan's files, or lies in a folder of them, and is not one
// the plan leaves.
bool removes(const Plan& plan, const std::string& path) {
  for (const auto& f : plan.Files) {
    if (path != f && !path.starts_with(f + "/")) continue;
    auto single = plan.Singles.find(f);
    return single == plan.Singles.end() || single->second.refused.empty();
  }
  return false;
}

// The links of our name that the program on PATH is reached through, each
// in a folder only root can change on a way only root can change, when the
// chain ends at what the plan removes: they go with it rather than be left
// dangling (a link in /usr/local/sbin to the tarball's program, the middle
// link of a chain to a versioned copy).
void addLinksLeadingThere(const HostOps& ops, Plan& plan) {
  auto found = ops.lookPath(std::string(kProgram));
  if (!found) return;
  const walk w = walkPath(ops, *found, true);
  if (!w.ok || !removes(plan, w.path)) return;
  for (const hop& h : w.hops) {
    if (!h.rootOnly || baseName(h.path) != kProgram) continue;
    if (std::ranges::find(plan.Files, h.path) != plan.Files.end()) continue;
    plan.Files.push_back(h.path);
    plan.Singles[h.path] = Plan::Single{{}, h.path, h.entry, {}};
  }
}

bool hasPacmanStanza(const HostOps& ops) {
  auto text = ops.readFile(std::string(kPacmanConf));
  return text && withoutStanza(*text).second;
}

// The override is the installer's only while it holds exactly what the
// installer wrote; an administrator's own rules in it are never deleted.
bool overrideIsOurs(const HostOps& ops) {
  auto text = ops.readFile(std::string(kAppArmorOverride));
  return text && *text == kAppArmorOverrideText;
}

}  // namespace

Plan Detect(bool purge, const SettingsOwner& owner) {
  const auto ops_ptr = CurrentOps();
  const HostOps& ops = *ops_ptr;
  Plan plan;
  plan.Purge = purge;

  if (const family* f = owningFamily(ops)) {
    plan.Method = "package";
    plan.Family = f->familyName;
    plan.Command = pickCommand(ops, purge ? f->purgeCommands : f->removeCommands);
    if (plan.Command.empty()) {
      plan.Notes.push_back(fmt::format("the {} database owns {} but no {} tool is installed to remove it",
                                       f->familyName, kProgram, f->familyName));
    }
    if (f->familyName == "rpm") {
      plan.Notes.push_back(
          "the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)");
    }
  }
  for (const auto& f : families()) addRepos(ops, f.repoFiles, plan.Repos);
  plan.PacmanStanza = hasPacmanStanza(ops);

  addPlaces(ops, kTarballFiles, plan);
  // The tarball's program, a file or a link, goes as that one entry.
  if (std::ranges::find(plan.Files, kTarballFiles[0]) != plan.Files.end() &&
      !plan.Singles.contains(std::string(kTarballFiles[0]))) {
    const walk at = walkPath(ops, kTarballFiles[0], false);
    if (at.ok && (at.entry.kind == Entry::Kind::kFile || at.entry.kind == Entry::Kind::kLink)) {
      plan.Singles[std::string(kTarballFiles[0])] = alongFolders(at);
    }
  }
  if (plan.Method != "package") addPlaces(ops, kPackageFiles, plan);
  for (auto p : kLeftovers) {
    if (p == kAppArmorOverride && exists(ops, p) && !overrideIsOurs(ops)) {
      plan.Notes.push_back(fmt::format("{} holds rules of its own and is left alone", p));
      continue;
    }
    addPlaces(ops, std::array{p}, plan);
  }
  addPlaces(ops, legacyIcons(), plan);
  addPlaces(ops, std::array{kSystemdUnit}, plan);

  if (plan.Method != "package") {
    if (auto manual = manualBinary(ops, owner)) {
      plan.Method = "manual";
      // The tarball's place is in Files already: it is listed and removed
      // once.
      for (auto& [path, how] : *manual) {
        if (std::ranges::find(plan.Files, path) == plan.Files.end()) plan.Files.push_back(path);
        plan.Singles[path] = std::move(how);
      }
    } else if (std::find(plan.Files.begin(), plan.Files.end(), kTarballFiles[0]) != plan.Files.end()) {
      plan.Method = "tarball";
    }
    addLinksLeadingThere(ops, plan);
  }

  if (purge) {
    if (!owner.home.empty()) {
      const std::string settings = joinPath(owner.home, {".config", kProgram});
      if (exists(ops, settings)) plan.UserData.push_back(whereTheUserHasIt(ops, owner.identity, settings));
    }
    plan.User = owner.name;
    plan.UserIdentity = owner.identity;
    plan.Notes.push_back("settings belonging to other user accounts are left alone");
  }
  return plan;
}

}  // namespace veltra::uninstall

// Detect: which package family owns the program, which of the files an
// install leaves are on this host, and what else of it there is.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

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

template <class List>
void addExisting(const HostOps& ops, const List& list, std::vector<std::string>& out) {
  for (const auto& p : list) {
    if (exists(ops, p)) out.emplace_back(p);
  }
}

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

// Where a path leads, its links followed one component at a time from "/"
// (the last one only when followLast), and whether every folder looked into
// on the way is one only root can change.
struct walk {
  bool ok = false;   // it leads somewhere, within the hop limit
  std::string path;  // where it ends, no link left in its folders
  Entry entry;       // what is there
  Entry folder;      // the folder holding it
  bool rootOnly = true;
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
    w.rootOnly = w.rootOnly && onlyRootCanChange(*folder);
    const std::string path = joinPath(dir, {name});
    auto entry = ops.lstatPath(path);
    if (!entry) return w;
    if (entry->kind == Entry::Kind::kLink && (followLast || !rest.empty())) {
      auto target = ops.readLink(path);
      if (!target || target->empty() || ++links > kMaxLinks) return w;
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

// The folder's owner, whose rights remove an entry in it; none for root.
std::optional<core::Owner> ownerOf(const Entry& folder) {
  if (folder.uid == 0) return std::nullopt;
  return core::Owner{folder.uid, folder.gid};
}

struct program {
  std::string path;
  std::optional<core::Owner> as;
  // Set when `path` is where a link on PATH led: the link, which goes with
  // it, and `path` is removed along the folders found here.
  std::string link;
};

bool packaged(std::string_view path) { return knownPath(path) || path == "/usr/bin/veltra-vpn"; }

// Whether the file a link leads to is this program: the running program's
// own file, or one named like it (a versioned copy, veltra-vpn-1.0). A link
// of our name to anything else (a multi-call launcher, a sandbox wrapper, a
// store's dispatcher) belongs to that other program, which stays.
bool isThisProgram(const HostOps& ops, const walk& end) {
  if (std::string_view(end.path).substr(end.path.rfind('/') + 1).starts_with(kProgram)) return true;
  auto self = ops.runningProgram();
  return self && self->dev == end.entry.dev && self->ino == end.entry.ino;
}

// The program that PATH finds, when it is a copy of our own: where it leads
// is not one of the places an install puts it. A link there is followed to
// its target only when no one but root can have made the way to it and the
// target is this program as a regular file; then both go. Otherwise the
// link itself is what goes, with the rights of its folder's owner.
std::optional<program> onPath(const HostOps& ops) {
  auto found = ops.lookPath(std::string(kProgram));
  if (!found) return std::nullopt;
  const walk at = walkPath(ops, *found, false);
  if (!at.ok) return std::nullopt;
  const walk end = at.entry.kind == Entry::Kind::kLink ? walkPath(ops, at.path, true) : at;
  if (!end.ok || packaged(end.path)) return std::nullopt;
  switch (at.entry.kind) {
    case Entry::Kind::kFile:
      return program{at.path, ownerOf(at.folder), {}};
    case Entry::Kind::kLink:
      if (end.rootOnly && end.entry.kind == Entry::Kind::kFile && isThisProgram(ops, end))
        return program{end.path, std::nullopt, at.path};
      return program{at.path, ownerOf(at.folder), {}};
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

// A program copied into ~/.local/bin: the user's, so it counts only as a
// regular file or a link, and goes with their rights as that one entry.
std::optional<program> inHome(const HostOps& ops, const SettingsOwner& owner) {
  if (owner.home.empty()) return std::nullopt;
  const std::string p = joinPath(owner.home, {".local", "bin", kProgram});
  if (packaged(p)) return std::nullopt;
  auto e = lookAsUser(ops, owner.identity, p);
  if (!e || (e->kind != Entry::Kind::kFile && e->kind != Entry::Kind::kLink)) return std::nullopt;
  return program{p, owner.identity, {}};
}

// A program copied by hand onto PATH or into ~/.local/bin.
std::optional<program> manualBinary(const HostOps& ops, const SettingsOwner& owner) {
  if (auto p = onPath(ops)) return p;
  return inHome(ops, owner);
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
  for (const auto& f : families()) addExisting(ops, f.repoFiles, plan.Repos);
  plan.PacmanStanza = hasPacmanStanza(ops);

  addExisting(ops, kTarballFiles, plan.Files);
  if (plan.Method != "package") addExisting(ops, kPackageFiles, plan.Files);
  for (auto p : kLeftovers) {
    if (!exists(ops, p)) continue;
    if (p == kAppArmorOverride && !overrideIsOurs(ops)) {
      plan.Notes.push_back(fmt::format("{} holds rules of its own and is left alone", p));
      continue;
    }
    plan.Files.emplace_back(p);
  }
  addExisting(ops, legacyIcons(), plan.Files);
  if (exists(ops, kSystemdUnit)) plan.Files.emplace_back(kSystemdUnit);

  if (plan.Method != "package") {
    if (auto manual = manualBinary(ops, owner)) {
      plan.Method = "manual";
      // A link left at the tarball's place is in Files already: it is
      // listed and removed once, as the link. A followed link anywhere else
      // goes with its target rather than be left dangling on PATH; its
      // folder is root's, so it goes with root's rights.
      auto add = [&](const std::string& path) {
        if (std::ranges::find(plan.Files, path) != plan.Files.end()) return false;
        plan.Files.push_back(path);
        return true;
      };
      if (manual->link.empty()) {
        add(manual->path);
        plan.Singles[manual->path] = manual->as;
      } else {
        if (add(manual->link)) plan.Singles[manual->link] = std::nullopt;
        if (add(manual->path)) plan.Followed = manual->path;
      }
    } else if (std::find(plan.Files.begin(), plan.Files.end(), kTarballFiles[0]) != plan.Files.end()) {
      plan.Method = "tarball";
    }
  }

  if (purge) {
    if (!owner.home.empty()) {
      const std::string settings = joinPath(owner.home, {".config", kProgram});
      if (exists(ops, settings)) plan.UserData.push_back(settings);
    }
    plan.User = owner.name;
    plan.UserIdentity = owner.identity;
    plan.Notes.push_back("settings belonging to other user accounts are left alone");
  }
  return plan;
}

}  // namespace veltra::uninstall

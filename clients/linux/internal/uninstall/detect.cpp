// Detect: which package family owns the program, which of the files an
// install leaves are on this host, and what else of it there is.

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include <fmt/format.h>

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

std::string resolveLinks(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

std::string joinPath(std::string_view dir, std::initializer_list<std::string_view> parts) {
  std::string p(dir);
  for (auto part : parts) {
    if (!p.ends_with('/')) p += '/';
    p += part;
  }
  return p;
}

// A program copied by hand onto PATH or into ~/.local/bin, or "".
std::string manualBinary(const HostOps& ops, const std::string& home) {
  if (auto found = ops.lookPath(std::string(kProgram))) {
    const std::string p = resolveLinks(*found);
    if (!knownPath(p) && p != "/usr/bin/veltra-vpn" && exists(ops, p)) return p;
  }
  if (home.empty()) return "";
  const std::string p = joinPath(home, {".local", "bin", kProgram});
  if (knownPath(p)) return "";
  if (p != "/usr/bin/veltra-vpn" && exists(ops, p)) return p;
  return "";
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
    if (std::string manual = manualBinary(ops, owner.home); !manual.empty()) {
      plan.Method = "manual";
      plan.Files.push_back(std::move(manual));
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

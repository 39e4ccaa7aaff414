// Run: the plan carried out on the host, all but the package command. It
// never stops early; what cannot be removed is a warning, and the programs
// it runs (systemctl, apparmor_parser, keyctl, runuser, the desktop cache
// tools) may fail without a word.

#include <unistd.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/fs_identity.h"
#include "uninstall/host.h"
#include "uninstall/uninstall.h"

namespace veltra::uninstall {
namespace {

constexpr std::string_view kTokenKey = "veltra-vpn:token-key";

class runner {
 public:
  runner(const HostOps& ops, const Warner& warn) : ops_(ops), warn_(warn) {}

  template <class... Args>
  void warn(fmt::format_string<Args...> f, Args&&... args) {
    if (warn_) warn_("Warning: " + fmt::format(f, std::forward<Args>(args)...) + "\n");
  }

  // What of the plan is still there, each named in a warning.
  template <class Why>
  void left(const std::string& path, const Why& why) {
    warn("could not remove {}: {}", path, why);
    left_.push_back(path);
  }
  void leftAsItWas(std::string_view path) { left_.emplace_back(path); }
  std::vector<std::string> takeLeft() { return std::move(left_); }

  void drop(const std::string& path) {
    auto st = ops_.removeAll(path);
    if (!st && !st.error().Is(core::kErrNotExist)) left(path, st.error());
  }

  // One file or link, as that entry, never as a tree. With a user's
  // rights, so that root deletes nothing there that they could not; with
  // root's, along the folders the plan found and only while it is the
  // entry found there.
  void dropSingle(const std::string& path, const Plan::Single& how) {
    if (!how.refused.empty()) {
      left(path, how.refused);
      return;
    }
    if (!how.as) {
      if (auto st = ops_.removeAlong(how.along, how.found); !st) left(path, st.error());
      return;
    }
    std::optional<core::FsIdentity> as;
    if (::geteuid() == 0) {
      auto become = core::FsIdentity::Become(*how.as);
      if (!become) {
        left(path, become.error());
        return;
      }
      as.emplace(std::move(*become));
    }
    if (auto st = ops_.removeEntry(path); !st && !st.error().Is(core::kErrNotExist)) left(path, st.error());
  }

  void run(std::vector<std::string> argv) { (void)ops_.runQuiet(argv); }
  bool onPath(const std::string& name) { return ops_.lookPath(name).has_value(); }
  bool exists(std::string_view path) { return ops_.statPath(std::string(path)).has_value(); }

  core::Status stripPacmanStanza() {
    const std::string path(kPacmanConf);
    auto text = ops_.readFile(path);
    if (!text) return core::Fail(text.error());
    auto [stripped, found] = withoutStanza(*text);
    if (!found) return {};
    return ops_.writeFile(path, stripped, 0644);
  }

  // The settings directory lies in the user's home: removed with the
  // user's own rights, so a link planted on the way cannot make root
  // delete what the user could not.
  void dropUserData(const Plan& plan) {
    for (const auto& path : plan.UserData) {
      if (plan.UserIdentity && ::geteuid() == 0) {
        auto as = core::FsIdentity::Become(*plan.UserIdentity);
        if (!as) {
          left(path, as.error());
          continue;
        }
        drop(path);
      } else {
        drop(path);
      }
    }
  }

  // The token key lives in a keyring: root's purge reaches root's own
  // keyrings, and the user's entry is purged as that user. The user is the
  // one who raised the uninstaller, by name.
  void purgeKeyring(const Plan& plan) {
    if (!onPath("keyctl")) return;
    run({"keyctl", "purge", "user", std::string(kTokenKey)});
    if (plan.UserData.empty() || ::geteuid() != 0) return;
    if (!onPath("runuser")) return;
    if (plan.User.empty()) return;
    run({"runuser", "-u", plan.User, "--", "keyctl", "purge", "user", std::string(kTokenKey)});
  }

  // Whether a folder or one on the way to it is a symbolic link.
  bool reachedThroughLink(const std::string& dir) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
      auto e = ops_.lstatPath(dir.substr(0, slash));
      if (e && e->kind == Entry::Kind::kLink) return true;
      if (slash == std::string::npos) return false;
    }
  }

  // The tools write their caches into the folders they are given: not
  // into one reached through a link (a folder of /usr/local swapped by a
  // member of its group), which is not ours.
  void refreshDesktopCaches() {
    for (std::string_view prefix : {"/usr/local/share", "/usr/share"}) {
      const std::string icons = std::string(prefix) + "/icons/hicolor", apps = std::string(prefix) + "/applications";
      if (onPath("gtk-update-icon-cache") && !reachedThroughLink(icons)) run({"gtk-update-icon-cache", icons});
      if (onPath("update-desktop-database") && !reachedThroughLink(apps)) run({"update-desktop-database", apps});
    }
  }

 private:
  const HostOps& ops_;
  const Warner& warn_;
  std::vector<std::string> left_;
};

bool contains(const std::vector<std::string>& list, std::string_view path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

Outcome Run(const Warner& warn, const Plan& plan) {
  const auto ops = CurrentOps();
  runner r(*ops, warn);

  for (const auto& repo : plan.Repos) r.drop(repo);
  if (plan.PacmanStanza) {
    if (auto st = r.stripPacmanStanza(); !st) {
      r.warn("could not edit {}: {}", kPacmanConf, st.error());
      r.leftAsItWas(kPacmanConf);
    }
  }
  const bool unit = contains(plan.Files, kSystemdUnit);
  if (unit) r.run({"systemctl", "disable", "--now", "veltra-vpn.service"});
  for (const auto& f : plan.Files) {
    if (auto single = plan.Singles.find(f); single != plan.Singles.end()) {
      r.dropSingle(f, single->second);
    } else {
      r.drop(f);
    }
  }
  if (unit) r.run({"systemctl", "daemon-reload"});
  if (contains(plan.Files, kAppArmorOverride) && r.exists(kAppArmorProfile) && r.onPath("apparmor_parser")) {
    r.run({"apparmor_parser", "-r", std::string(kAppArmorProfile)});
  }
  r.dropUserData(plan);
  if (plan.Purge) r.purgeKeyring(plan);
  r.refreshDesktopCaches();
  return Outcome{plan.Command, r.takeLeft()};
}

}  // namespace veltra::uninstall

/*
 * Works out whose configuration directory the process uses and where it lies. Owner prefers an
 * invoking user and otherwise describes the real user; its OwnerInfo then feeds ConfigPath, which
 * picks the path, and OwnedByUs, which judges the uid found on a directory.
 */
#include "config/owner.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/files.h"
#include "privilege/invoker.h"

namespace veltra::config {
namespace {

constexpr const char* kDirBelowHome = ".config/veltra-vpn";

}  // namespace

std::optional<core::Owner> OwnerInfo::HandBack() const {
  if (!Redirected) return std::nullopt;
  return Ids();
}

OwnerInfo Owner(const privilege::Host& h) {
  if (auto inv = privilege::InvokingUser(h)) {
    OwnerInfo o{std::move(*inv), true, std::nullopt};
    // Stays absent when either id does not parse, and file work then runs under the process's own
    // identity.
    o.FsIdentity = o.HandBack();
    return o;
  }
  OwnerInfo o;
  if (auto me = h.user_by_id(h.ruid())) {
    o.Username = me->name;
    o.UID = std::to_string(me->uid);
    o.GID = std::to_string(me->gid);
    o.Home = me->home;
  }
  if (auto home = h.getenv("HOME"); home && !home->empty()) o.Home = *home;
  // Root with a home that is someone else's: whatever lies below it is
  // theirs to arrange, so it is touched only with their rights.
  struct stat st {};
  if (h.euid() == 0 && !o.Home.empty() && stat(o.Home.c_str(), &st) == 0 && st.st_uid != 0) {
    auto entry = h.user_by_id(st.st_uid);
    // With HOME=/home/u owned by uid 1000, root acts as 1000 with that account's group, or with
    // the directory's group when the uid has no account.
    o.FsIdentity = core::Owner{st.st_uid, entry ? entry->gid : st.st_gid};
  }
  return o;
}

std::string ConfigPath(const OwnerInfo& o, const privilege::Host& h) {
  if (!o.Home.empty()) return core::JoinPath(o.Home, kDirBelowHome);
  if (auto home = h.getenv("HOME"); home && !home->empty()) return core::JoinPath(*home, kDirBelowHome);
  const uid_t ruid = h.ruid();
  if (ruid != 0) {
    if (auto run = h.getenv("XDG_RUNTIME_DIR"); run && !run->empty()) return core::JoinPath(*run, "veltra-vpn");
    return fmt::format("/tmp/veltra-vpn-{}", ruid);
  }
  return core::JoinPath("/root", kDirBelowHome);
}

bool OwnedByUs(uint32_t uid, const OwnerInfo& o, const privilege::Host& h) {
  if (uid == h.euid()) return true;
  if (o.FsIdentity && o.FsIdentity->uid == uid) return true;
  if (!o.Redirected) return false;
  // Still decides when the uid parses but the gid does not, which leaves FsIdentity absent.
  auto mine = privilege::ParseID(o.UID);
  return mine && *mine == uid;
}

}  // namespace veltra::config

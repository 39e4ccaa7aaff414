#include "core/fs_identity.h"

#include <errno.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltra::core {
namespace {

// The C library's setgroups changes every thread of the process; the
// system call itself changes only the caller, which is what this is for.
int SetThreadGroups(const std::vector<gid_t>& groups) {
  return static_cast<int>(::syscall(SYS_setgroups, groups.size(), groups.data()));
}

// setfsuid and setfsgid report the previous id whether or not they
// succeeded; asking with an invalid id tells what is in force.
uid_t CurrentFsUid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }
gid_t CurrentFsGid() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))); }

}  // namespace

Result<FsIdentity> FsIdentity::Become(Owner who) {
  FsIdentity id;
  id.old_uid_ = CurrentFsUid();
  id.old_gid_ = CurrentFsGid();
  if (id.old_uid_ == who.uid && id.old_gid_ == who.gid) return id;

  const int n = ::getgroups(0, nullptr);
  if (n < 0) return Fail(Errorf("act as user {}: {}", who.uid, ErrnoText(errno)));
  id.old_groups_.resize(static_cast<size_t>(n));
  if (::getgroups(n, id.old_groups_.data()) != n) return Fail(Errorf("act as user {}: {}", who.uid, ErrnoText(errno)));
  // Groups and group id first, while the thread still has root's rights.
  if (SetThreadGroups({who.gid}) != 0) return Fail(Errorf("act as user {}: {}", who.uid, ErrnoText(errno)));
  id.active_ = true;  // from here the destructor puts everything back
  ::setfsgid(who.gid);
  ::setfsuid(who.uid);
  if (CurrentFsUid() != who.uid || CurrentFsGid() != who.gid) {
    return Fail(Errorf("act as user {}: {}", who.uid, ErrnoText(EPERM)));
  }
  return id;
}

FsIdentity::FsIdentity(FsIdentity&& o) noexcept
    : active_(o.active_), old_uid_(o.old_uid_), old_gid_(o.old_gid_), old_groups_(std::move(o.old_groups_)) {
  o.active_ = false;
}

FsIdentity::~FsIdentity() {
  if (!active_) return;
  // The user id first: going back to root's gives back the rights the
  // group changes need.
  ::setfsuid(old_uid_);
  ::setfsgid(old_gid_);
  (void)SetThreadGroups(old_groups_);
}

}  // namespace veltra::core

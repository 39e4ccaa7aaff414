// Acting on the file system as another user, on the calling thread only.
//
//   auto as = core::FsIdentity::Become({uid, gid});   // root only
//   if (!as) return Fail(as.error());
//   ... open, create, rename: checked as that user, links followed with
//   exactly their rights, new files theirs ...
//   // the destructor goes back to the thread's own identity
//
// Only the file-system ids change (and the groups, to the user's own), so
// signals, keyrings and the rest of the process stay root's. Threads and
// children started while it is held inherit it: none should be started then.
#pragma once

#include <sys/types.h>

#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace veltra::core {

class FsIdentity {
 public:
  // Takes on `who` for file access. Becoming the identity the thread
  // already has changes nothing; anyone but root fails to become another.
  static Result<FsIdentity> Become(Owner who);

  FsIdentity(FsIdentity&& o) noexcept;
  FsIdentity& operator=(FsIdentity&&) = delete;
  FsIdentity(const FsIdentity&) = delete;
  FsIdentity& operator=(const FsIdentity&) = delete;
  ~FsIdentity();

 private:
  FsIdentity() = default;
  bool active_ = false;
  uid_t old_uid_ = 0;
  gid_t old_gid_ = 0;
  std::vector<gid_t> old_groups_;
};

}  // namespace veltra::core

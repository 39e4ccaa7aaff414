// The configuration directory opened once and then used through its
// descriptor. Root working in a home it does not own (the invoking user's
// under sudo, doas or pkexec, or one named by HOME) does every file
// operation here with the file-system identity of that home's owner, on the
// calling thread: symbolic links (a dotfiles tree) are followed with exactly
// that user's rights, and what is created is theirs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/owner.h"
#include "core/error.h"
#include "core/files.h"

namespace veltra::config {

class PrivateDir {
 public:
  // Creates or checks the directory: missing directories are made with mode
  // 0700, the directory itself must be a directory owned by us, and group
  // or other bits are cleared.
  static core::Result<PrivateDir> Ensure(const OwnerInfo& owner, const privilege::Host& host);
  // Opens the directory when it exists (nothing is created or changed); a
  // missing directory is an error that Is(core::kErrNotExist).
  static core::Result<PrivateDir> Open(const OwnerInfo& owner, const privilege::Host& host);

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // A whole regular file; a missing one Is(core::kErrNotExist), one larger
  // than max_bytes Is(core::kErrTooLarge).
  core::Result<std::string> ReadFile(std::string_view name, size_t max_bytes) const;
  // Replaces the file atomically: a temporary file (mode 0600) beside it,
  // fsync, rename, fsync of the directory. A symbolic link in its place is
  // kept: the file it leads to is the one replaced, in its own directory.
  // Anything but a regular file there is refused.
  core::Status WriteFile(std::string_view name, std::string_view data) const;
  // The same, but an existing file wins: false when one was already there.
  core::Result<bool> WriteNewFile(std::string_view name, std::string_view data) const;
  // Renames a file of the directory to another name in it (over whatever
  // had that name) and makes it mode 0600.
  core::Status MoveAside(std::string_view name, std::string_view to) const;
  // Opens (creating, mode 0600) a file for locking. A file we may not open
  // (left by another owner) is deleted and created anew.
  core::Result<core::Fd> OpenLockFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;

 private:
  PrivateDir(core::Fd fd, std::string path, std::optional<core::Owner> as)
      : fd_(std::move(fd)), path_(std::move(path)), as_(as) {}
  core::Result<bool> Replace(std::string_view name, std::string_view data, bool overwrite) const;
  core::Fd fd_;
  std::string path_;
  std::optional<core::Owner> as_;  // the file-system identity to act with
};

}  // namespace veltra::config

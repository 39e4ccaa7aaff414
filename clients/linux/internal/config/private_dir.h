// The configuration directory opened once and then used through its
// descriptor, so that no path is resolved twice. As root for an invoking
// user the walk starts at that user's home and follows no symbolic link on
// the way down; directories it creates are handed to the user at once.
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
  // 0700, the directory itself must be a directory (not a symbolic link)
  // owned by us, and group or other bits are cleared.
  static core::Result<PrivateDir> Ensure(const OwnerInfo& owner, const privilege::Host& host);
  // Opens the directory when it exists (nothing is created or changed); a
  // missing directory is an error that Is(core::kErrNotExist).
  static core::Result<PrivateDir> Open(const OwnerInfo& owner, const privilege::Host& host);

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // A whole regular file; a missing one Is(core::kErrNotExist). Larger
  // than max_bytes is an error. As root for an invoking user a symbolic
  // link in its place is not followed.
  core::Result<std::string> ReadFile(std::string_view name, size_t max_bytes) const;
  // Replaces the file atomically: a temporary file (mode 0600) in this
  // directory, fsync, hand-back, rename, fsync of the directory. A symbolic
  // link or a non-regular file in its place is refused.
  core::Status WriteFile(std::string_view name, std::string_view data) const;
  // The same, but an existing file wins: false when one was already there.
  core::Result<bool> WriteNewFile(std::string_view name, std::string_view data) const;
  // Opens (creating, mode 0600) a file for locking, never through a link,
  // and hands it back. A file we may not open (left by another owner) is
  // deleted and created anew.
  core::Result<core::Fd> OpenLockFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;
  // Gives the directory itself back to the invoking user (when redirected).
  void HandBack() const;

 private:
  PrivateDir(core::Fd fd, std::string path, std::optional<core::Owner> owner)
      : fd_(std::move(fd)), path_(std::move(path)), owner_(owner) {}
  core::Result<bool> Replace(std::string_view name, std::string_view data, bool overwrite) const;
  core::Fd fd_;
  std::string path_;
  std::optional<core::Owner> owner_;
};

}  // namespace veltra::config

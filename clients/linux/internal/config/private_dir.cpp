/*
 * Opens the configuration directory once and does the later file work relative to that descriptor.
 * Ensure and Open take the path from ConfigPath and keep the owner's FsIdentity in the object; the
 * file operations then run their system calls inside Acting, which takes that identity on first.
 * Writes go through Replace, which follows links with Resolve, fills a temporary file beside the
 * real target and renames it into place. Reading and locking work on the name directly.
 */
#include "config/private_dir.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/files.h"
#include "core/fs_identity.h"

namespace veltra::config {
namespace {

// ENOENT is the one errno that keeps a kind callers can test for, kErrNotExist; the others survive
// as text only.
core::Error SysError(std::string_view op, const std::string& path, int err) {
  std::string text = fmt::format("{} {}: {}", op, path, core::ErrnoText(err));
  if (err == ENOENT) return core::Error::WrapAs(std::move(text), core::kErrNotExist);
  return core::Error(std::move(text));
}

core::Error NotRegularDir(const std::string& path) {
  return core::Errorf("config dir {} is not a regular directory", path);
}
core::Error NotOurs(const std::string& path) {
  return core::Errorf("config dir {} is not owned by the current user", path);
}

// Runs `fn` as `as` (when given) for file access; fn's result, or the
// failure to take on the identity.
template <class F>
auto Acting(const std::optional<core::Owner>& as, F fn) -> decltype(fn()) {
  if (!as) return fn();
  // `id` stays in scope until fn has returned, so all of fn runs under the identity. If it cannot
  // be taken on, fn does not run at all, rather than running with root's rights.
  auto id = core::FsIdentity::Become(*as);
  if (!id) return core::Fail(id.error());
  return fn();
}

// The checks every directory of ours passes: a directory, our owner.
core::Status CheckDir(int fd, const std::string& path, const OwnerInfo& o, const privilege::Host& h, bool tighten) {
  // The checks look at the open descriptor, not the path, so a directory swapped in under the same
  // name afterwards cannot change what was checked.
  struct stat st {};
  if (fstat(fd, &st) != 0) return core::Fail(core::Error::Wrap("stat config dir", SysError("stat", path, errno)));
  if (!S_ISDIR(st.st_mode)) return core::Fail(NotRegularDir(path));
  if (!OwnedByUs(st.st_uid, o, h)) return core::Fail(NotOurs(path));
  // Comes after the owner check, so a stranger's directory is refused with its mode unchanged. For
  // example 0755 & 077 is 055, which leads to 0700, while a directory already at 0700 is left
  // alone.
  if (tighten && (st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    return core::Fail(core::Error::Wrap(fmt::format("tighten config dir {}", path), SysError("chmod", path, errno)));
  }
  return {};
}

core::Result<core::Fd> OpenDir(const std::string& path, const OwnerInfo& o, const privilege::Host& h, bool create) {
  if (create) {
    // A directory above the home that we may not write into is still fine
    // to go through.
    if (auto ok = core::MakeDirs(path, 0700, core::Unwritable::kGoThrough); !ok) {
      return core::Fail(core::Error::Wrap("create config dir", ok.error()));
    }
  }
  // O_DIRECTORY turns anything but a directory into ENOTDIR, which the create case reports in the
  // same words as CheckDir.
  core::Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    int err = errno;
    if (create && err == ENOTDIR) return core::Fail(NotRegularDir(path));
    auto e = SysError("open", path, err);
    return core::Fail(create ? core::Error::Wrap("stat config dir", e) : e);
  }
  if (create) {
    if (auto ok = CheckDir(fd.get(), path, o, h, true); !ok) return core::Fail(ok.error());
  }
  return fd;
}

std::string TempName(std::string_view name) {
  uint8_t rnd[8];
  if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
    // Any distinct name does; the exclusive create catches a clash.
    uint64_t t = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
    std::memcpy(rnd, &t, sizeof rnd);
  }
  // For "tokens.enc" this gives ".tokens.enc.tmp-" and 16 hex digits.
  return fmt::format(".{}.tmp-{}", name, core::HexEncode(rnd));
}

core::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // A write may take only part of the data, so the loop drops what was taken and goes on with
    // the rest.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(SysError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Where a name of the directory really is: the directory and name at the
// end of a chain of symbolic links (a dotfiles manager's), or the name
// itself. The target need not exist yet.
struct Place {
  core::Fd owned;  // set when the place is another directory
  // Borrowed: the caller's descriptor until a link has been followed, then the one held in
  // `owned`. It is valid only while its holder lives.
  int dir;
  std::string name;
  std::string path;  // for messages
};

core::Result<Place> Resolve(int dir, const std::string& dir_path, std::string_view name) {
  Place p{core::Fd(), dir, std::string(name), core::JoinPath(dir_path, name)};
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // A name that cannot be examined, a missing one included, also ends the walk, which is how a
    // link to a file not yet created resolves to the place where it will be.
    if (fstatat(p.dir, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return p;
    // Forty links are followed and the forty-first fails, so a loop of links ends too.
    if (hops == 40) return core::Fail(SysError("open", p.path, ELOOP));
    char buf[4096];
    const ssize_t n = readlinkat(p.dir, p.name.c_str(), buf, sizeof buf - 1);
    if (n < 0) return core::Fail(SysError("readlink", p.path, errno));
    const std::string target(buf, static_cast<size_t>(n));
    const std::string parent = core::DirOf(target);
    // A relative target counts from the directory holding the link, hence p.dir. A link to
    // "../dots/tokens.enc" opens "../dots" from there and leaves "tokens.enc" as the name; an
    // absolute target ignores p.dir.
    core::Fd next(openat(p.dir, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next) return core::Fail(SysError("open", parent, errno));
    p.name = target.substr(target.rfind('/') + 1);
    p.path = target.starts_with('/') ? target : core::JoinPath(core::DirOf(p.path), target);
    // Assigning `owned` gives up the directory of the previous hop, so it has to wait until openat
    // has used p.dir.
    p.owned = std::move(next);
    p.dir = p.owned.get();
    // A target such as "dots/" or ".." names a directory, leaving no file name to replace.
    if (p.name.empty() || p.name == "." || p.name == "..")
      return core::Fail(core::Errorf("open {}: not a regular file", p.path));
  }
}

}  // namespace

core::Result<PrivateDir> PrivateDir::Ensure(const OwnerInfo& o, const privilege::Host& h) {
  std::string path = ConfigPath(o, h);
  // The path is walked with the owner's rights as well, not just the files below it.
  auto fd = Acting(o.FsIdentity, [&] { return OpenDir(path, o, h, true); });
  if (!fd) return core::Fail(fd.error());
  return PrivateDir(std::move(*fd), std::move(path), o.FsIdentity);
}

core::Result<PrivateDir> PrivateDir::Open(const OwnerInfo& o, const privilege::Host& h) {
  std::string path = ConfigPath(o, h);
  auto fd = Acting(o.FsIdentity, [&] { return OpenDir(path, o, h, false); });
  if (!fd) return core::Fail(fd.error());
  return PrivateDir(std::move(*fd), std::move(path), o.FsIdentity);
}

std::string PrivateDir::PathOf(std::string_view name) const { return core::JoinPath(path_, name); }

core::Result<std::string> PrivateDir::ReadFile(std::string_view name, size_t max_bytes) const {
  return Acting(as_, [&]() -> core::Result<std::string> {
    const std::string path = PathOf(name);
    // O_NONBLOCK: a FIFO planted in our place must not hang the open.
    core::Fd fd(openat(fd_.get(), std::string(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return core::Fail(SysError("open", path, errno));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return core::Fail(SysError("stat", path, errno));
    // Checked on the descriptor just opened, so the file tested is the file read.
    if (!S_ISREG(st.st_mode)) return core::Fail(core::Errorf("open {}: not a regular file", path));
    std::string out;
    char buf[16384];
    for (;;) {
      ssize_t n = read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return core::Fail(SysError("read", path, errno));
      }
      if (n == 0) break;
      // Tested before appending, so `out` never grows past the limit, even if the file grows
      // during the read. With max_bytes 4096, a file of 4096 bytes passes and one of 4097 fails.
      if (out.size() + static_cast<size_t>(n) > max_bytes) {
        return core::Fail(core::Error::WrapAs(fmt::format("read {}: file larger than {} bytes", path, max_bytes),
                                              core::kErrTooLarge));
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  });
}

core::Result<bool> PrivateDir::Replace(std::string_view name, std::string_view data, bool overwrite) const {
  return Acting(as_, [&]() -> core::Result<bool> {
    // Resolved first so that the temporary file is made in the real target's directory: a rename
    // cannot cross file systems, and renaming over the link would destroy it.
    auto place = Resolve(fd_.get(), path_, name);
    if (!place) return core::Fail(place.error());
    const int dir = place->dir;
    const std::string& target = place->name;
    const std::string& path = place->path;
    struct stat st {};
    if (fstatat(dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(st.st_mode)) return core::Fail(core::Errorf("open {}: not a regular file", path));
      // Only an early way out that saves writing the data; the rename below settles a race.
      if (!overwrite) return false;
    }
    const std::string tmp = TempName(target);
    core::Fd fd(openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return core::Fail(SysError("open", core::JoinPath(core::DirOf(path), tmp), errno));
    // Callers build the error from errno before this runs, so the unlink cannot disturb it.
    auto fail = [&](core::Error e) -> core::Result<bool> {
      unlinkat(dir, tmp.c_str(), 0);
      return core::Fail(std::move(e));
    };
    // The umask may have taken bits the file needs, never added any; 0600 it is.
    if (fchmod(fd.get(), 0600) != 0) return fail(SysError("chmod", path, errno));
    if (auto ok = WriteAll(fd.get(), data, path); !ok) return fail(ok.error());
    // Must come before the rename, or a crash could leave the final name on a file whose data
    // never reached the disk.
    if (fsync(fd.get()) != 0) return fail(SysError("sync", path, errno));
    // Closed by hand so that a late write error is seen; release() keeps `fd` from closing the
    // same number again.
    if (close(fd.release()) != 0) return fail(SysError("close", path, errno));
    // RENAME_NOREPLACE makes the kernel refuse if another process created the target since the
    // check above. That EEXIST becomes false, not an error.
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (renameat2(dir, tmp.c_str(), dir, target.c_str(), flags) != 0) {
      int err = errno;
      if (!overwrite && err == EEXIST) {
        unlinkat(dir, tmp.c_str(), 0);
        return false;
      }
      return fail(SysError("rename", path, err));
    }
    (void)fsync(dir);
    return true;
  });
}

core::Status PrivateDir::WriteFile(std::string_view name, std::string_view data) const {
  // With overwrite set, Replace never returns false, so only its error matters.
  auto r = Replace(name, data, true);
  if (!r) return core::Fail(r.error());
  return {};
}

core::Result<bool> PrivateDir::WriteNewFile(std::string_view name, std::string_view data) const {
  return Replace(name, data, false);
}

core::Status PrivateDir::MoveAside(std::string_view name, std::string_view to) const {
  return Acting(as_, [&]() -> core::Status {
    const std::string from(name), dest(to);
    if (renameat(fd_.get(), from.c_str(), fd_.get(), dest.c_str()) != 0) {
      return core::Fail(SysError("rename", PathOf(name), errno));
    }
    // The rename has already happened, so an error from here leaves the file under its new name.
    if (fchmodat(fd_.get(), dest.c_str(), 0600, 0) != 0) return core::Fail(SysError("chmod", PathOf(to), errno));
    return {};
  });
}

core::Result<core::Fd> PrivateDir::OpenLockFile(std::string_view name) const {
  return Acting(as_, [&]() -> core::Result<core::Fd> {
    const std::string target(name);
    auto open_lock = [&] { return core::Fd(openat(fd_.get(), target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); };
    core::Fd fd = open_lock();
    // Deleting needs write permission on the directory, not on the file, so a lock file another
    // owner closed to us can still be replaced. Other open errors are reported without deleting
    // anything.
    if (!fd && errno == EACCES && unlinkat(fd_.get(), target.c_str(), 0) == 0) fd = open_lock();
    if (!fd) return core::Fail(SysError("open", PathOf(name), errno));
    return fd;
  });
}

bool PrivateDir::Exists(std::string_view name) const {
  auto r = Acting(as_, [&]() -> core::Result<bool> {
    struct stat st {};
    // Links are followed, so one leading nowhere counts as absent, as does a file that cannot be
    // examined.
    return fstatat(fd_.get(), std::string(name).c_str(), &st, 0) == 0;
  });
  return r && *r;
}

void PrivateDir::Remove(std::string_view name) const {
  (void)Acting(as_, [&]() -> core::Status {
    // Removes a link itself, not its target. Failures are ignored, a missing file among them.
    unlinkat(fd_.get(), std::string(name).c_str(), 0);
    return {};
  });
}

}  // namespace veltra::config

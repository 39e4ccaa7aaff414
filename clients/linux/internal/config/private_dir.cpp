#include "config/private_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "core/encoding.h"

namespace veltra::config {
namespace {

constexpr const char* kBelowHome[] = {".config", "veltra-vpn"};

core::Error SysError(std::string_view op, const std::string& path, int err) {
  std::string text = fmt::format("{} {}: {}", op, path, core::ErrnoText(err));
  if (err == ENOENT) return core::Error::WrapAs(std::move(text), core::kErrNotExist);
  return core::Error(std::move(text));
}

std::string Join(const std::string& dir, std::string_view name) {
  if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

core::Error NotRegularDir(const std::string& path) {
  return core::Errorf("config dir {} is not a regular directory", path);
}
core::Error NotOurs(const std::string& path) {
  return core::Errorf("config dir {} is not owned by the current user", path);
}

int OpenDirAt(int at, const std::string& name) {
  return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The checks every directory of ours passes: a real directory, our owner.
core::Status CheckDir(int fd, const std::string& path, const OwnerInfo& o, const privilege::Host& h, bool tighten) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return core::Fail(core::Error::Wrap("stat config dir", SysError("stat", path, errno)));
  if (!S_ISDIR(st.st_mode)) return core::Fail(NotRegularDir(path));
  if (!OwnedByUs(st.st_uid, o, h)) return core::Fail(NotOurs(path));
  if (tighten && (st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    return core::Fail(core::Error::Wrap(fmt::format("tighten config dir {}", path), SysError("chmod", path, errno)));
  }
  return {};
}

// An open that refused the last component: a symbolic link (ELOOP) or
// something that is not a directory (ENOTDIR).
bool NotADirectory(int err) { return err == ELOOP || err == ENOTDIR; }

// mkdir -p with mode 0700 for what is missing; existing parents are taken
// as they are.
core::Status MkdirAll(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return core::Fail(core::Error::Wrap("create config dir", SysError("mkdir", prefix, errno)));
    }
  }
  return {};
}

// The root-for-a-user walk: from the home directory down, one component at
// a time, never through a symbolic link; each directory on the way must
// belong to the user or to root.
core::Result<core::Fd> WalkFromHome(const OwnerInfo& o, const privilege::Host& h, bool create,
                                    const core::Owner& user) {
  // The home path comes from the user database (root's data); it is
  // opened as it stands, but what lies below it is the user's.
  core::Fd cur(open(o.Home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur) {
    auto e = SysError("open", o.Home, errno);
    return core::Fail(create ? core::Error::Wrap("create config dir", e) : e);
  }
  if (auto ok = CheckDir(cur.get(), o.Home, o, h, false); !ok) return core::Fail(ok.error());
  std::string path = o.Home;
  for (size_t i = 0; i < std::size(kBelowHome); ++i) {
    const std::string name = kBelowHome[i];
    path = Join(path, name);
    bool made = false;
    core::Fd next(OpenDirAt(cur.get(), name));
    if (!next && errno == ENOENT && create) {
      if (mkdirat(cur.get(), name.c_str(), 0700) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        return core::Fail(core::Error::Wrap("create config dir", SysError("mkdir", path, errno)));
      }
      next = core::Fd(OpenDirAt(cur.get(), name));
    }
    if (!next) {
      int err = errno;
      if (NotADirectory(err)) return core::Fail(NotRegularDir(path));
      auto e = SysError("open", path, err);
      return core::Fail(create ? core::Error::Wrap("stat config dir", e) : e);
    }
    // Made by root for the user: theirs from the start, so no directory of
    // their home is left owned by root.
    if (made) (void)fchown(next.get(), user.uid, user.gid);
    const bool last = i + 1 == std::size(kBelowHome);
    if (auto ok = CheckDir(next.get(), path, o, h, last && create); !ok) return core::Fail(ok.error());
    cur = std::move(next);
  }
  return cur;
}

core::Result<core::Fd> OpenByPath(const std::string& path, const OwnerInfo& o, const privilege::Host& h, bool create) {
  if (create) {
    if (auto ok = MkdirAll(path); !ok) return core::Fail(ok.error());
  }
  // Writing needs the directory itself, never a link to one; a user's own
  // process may read through a link of theirs.
  const int nofollow = create ? O_NOFOLLOW : 0;
  core::Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC));
  if (!fd) {
    int err = errno;
    if (create && NotADirectory(err)) return core::Fail(NotRegularDir(path));
    auto e = SysError("open", path, err);
    return core::Fail(create ? core::Error::Wrap("stat config dir", e) : e);
  }
  if (create) {
    if (auto ok = CheckDir(fd.get(), path, o, h, true); !ok) return core::Fail(ok.error());
  }
  return fd;
}

// A walk from the home is possible (and required) when root works for an
// invoking user whose home is known.
bool WalksFromHome(const OwnerInfo& o, const std::string& path) {
  return o.Redirected && !o.Home.empty() && path == Join(Join(o.Home, kBelowHome[0]), kBelowHome[1]);
}

std::string TempName(std::string_view name) {
  uint8_t rnd[8];
  if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
    // Any distinct name does; the exclusive create catches a clash.
    uint64_t t = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
    std::memcpy(rnd, &t, sizeof rnd);
  }
  return fmt::format(".{}.tmp-{}", name, core::HexEncode(rnd));
}

core::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(SysError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

core::Result<PrivateDir> PrivateDir::Ensure(const OwnerInfo& o, const privilege::Host& h) {
  std::string path = ConfigPath(o, h);
  auto owner = o.HandBack();
  auto fd = WalksFromHome(o, path) && owner ? WalkFromHome(o, h, true, *owner) : OpenByPath(path, o, h, true);
  if (!fd) return core::Fail(fd.error());
  return PrivateDir(std::move(*fd), std::move(path), owner);
}

core::Result<PrivateDir> PrivateDir::Open(const OwnerInfo& o, const privilege::Host& h) {
  std::string path = ConfigPath(o, h);
  auto owner = o.HandBack();
  auto fd = WalksFromHome(o, path) && owner ? WalkFromHome(o, h, false, *owner) : OpenByPath(path, o, h, false);
  if (!fd) return core::Fail(fd.error());
  return PrivateDir(std::move(*fd), std::move(path), owner);
}

std::string PrivateDir::PathOf(std::string_view name) const { return Join(path_, name); }

core::Result<std::string> PrivateDir::ReadFile(std::string_view name, size_t max_bytes) const {
  const std::string path = PathOf(name);
  // Root working for a user never reads through a link of theirs; the
  // user's own process may (a link costs it nothing it could not read
  // anyway). O_NONBLOCK: a FIFO planted in our place must not hang the open.
  const int nofollow = owner_ ? O_NOFOLLOW : 0;
  core::Fd fd(openat(fd_.get(), std::string(name).c_str(), O_RDONLY | nofollow | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return core::Fail(SysError("open", path, errno));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return core::Fail(SysError("stat", path, errno));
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
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      return core::Fail(core::Errorf("read {}: file larger than {} bytes", path, max_bytes));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

core::Result<bool> PrivateDir::Replace(std::string_view name, std::string_view data, bool overwrite) const {
  const std::string path = PathOf(name);
  const std::string target(name);
  struct stat st {};
  if (fstatat(fd_.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return core::Fail(SysError("open", path, ELOOP));
    if (!S_ISREG(st.st_mode)) return core::Fail(core::Errorf("open {}: not a regular file", path));
    if (!overwrite) return false;
  }
  const std::string tmp = TempName(name);
  core::Fd fd(openat(fd_.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return core::Fail(SysError("open", PathOf(tmp), errno));
  auto fail = [&](core::Error e) -> core::Result<bool> {
    unlinkat(fd_.get(), tmp.c_str(), 0);
    return core::Fail(std::move(e));
  };
  // The umask may have taken bits the file needs, never added any; 0600 it is.
  if (fchmod(fd.get(), 0600) != 0) return fail(SysError("chmod", path, errno));
  if (auto ok = WriteAll(fd.get(), data, path); !ok) return fail(ok.error());
  if (fsync(fd.get()) != 0) return fail(SysError("sync", path, errno));
  if (owner_) (void)fchown(fd.get(), owner_->uid, owner_->gid);
  if (close(fd.release()) != 0) return fail(SysError("close", path, errno));
  const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
  if (renameat2(fd_.get(), tmp.c_str(), fd_.get(), target.c_str(), flags) != 0) {
    int err = errno;
    if (!overwrite && err == EEXIST) {
      unlinkat(fd_.get(), tmp.c_str(), 0);
      return false;
    }
    return fail(SysError("rename", path, err));
  }
  (void)fsync(fd_.get());
  return true;
}

core::Status PrivateDir::WriteFile(std::string_view name, std::string_view data) const {
  auto r = Replace(name, data, true);
  if (!r) return core::Fail(r.error());
  return {};
}

core::Result<bool> PrivateDir::WriteNewFile(std::string_view name, std::string_view data) const {
  return Replace(name, data, false);
}

core::Result<core::Fd> PrivateDir::OpenLockFile(std::string_view name) const {
  const std::string target(name);
  auto open_lock = [&] {
    return core::Fd(openat(fd_.get(), target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  };
  core::Fd fd = open_lock();
  if (!fd && errno == EACCES && unlinkat(fd_.get(), target.c_str(), 0) == 0) fd = open_lock();
  if (!fd) return core::Fail(SysError("open", PathOf(name), errno));
  if (owner_) (void)fchown(fd.get(), owner_->uid, owner_->gid);
  return fd;
}

bool PrivateDir::Exists(std::string_view name) const {
  struct stat st {};
  return fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void PrivateDir::Remove(std::string_view name) const { unlinkat(fd_.get(), std::string(name).c_str(), 0); }

void PrivateDir::HandBack() const {
  if (owner_) (void)fchown(fd_.get(), owner_->uid, owner_->gid);
}

}  // namespace veltra::config

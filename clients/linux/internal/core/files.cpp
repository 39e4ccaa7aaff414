#include "core/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "core/encoding.h"

namespace veltra::core {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

namespace {

// "op path: text", wrapping kErrNotExist for a missing file so callers can
// tell absence from failure.
Error OpError(std::string_view op, std::string_view path, int err) {
  std::string context = fmt::format("{} {}", op, path);
  if (err == ENOENT) return Error::Wrap(context, kErrNotExist);
  if (err == ELOOP) return Errorf("{}: is a symbolic link (not followed)", context);
  return Errorf("{}: {}", context, ErrnoText(err));
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Opens `path` one component at a time with O_NOFOLLOW, so no symbolic link
// anywhere on the way is followed; with `create`, missing components are made
// 0700 and handed to `owner`.
Result<Fd> WalkDir(const std::string& path, bool create, std::optional<Owner> owner) {
  if (path.empty()) return Fail(Error("open: empty directory path"));
  bool absolute = path.front() == '/';
  Fd cur(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return Fail(OpError("open", absolute ? "/" : ".", errno));
  std::string prefix;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (std::string_view part : Components(path)) {
    std::string name(part);
    if (absolute || !prefix.empty()) prefix += '/';
    prefix += name;
    Fd next(::openat(cur.get(), name.c_str(), kFlags));
    if (!next && errno == ENOENT && create) {
      bool made = ::mkdirat(cur.get(), name.c_str(), 0700) == 0;
      if (!made && errno != EEXIST) return Fail(OpError("mkdir", prefix, errno));
      next = Fd(::openat(cur.get(), name.c_str(), kFlags));
      if (!next) return Fail(OpError("open", prefix, errno));
      if (made) {
        // mkdir's mode is filtered by the umask; set it exactly.
        if (owner && ::fchown(next.get(), owner->uid, owner->gid) != 0) return Fail(OpError("chown", prefix, errno));
        if (::fchmod(next.get(), 0700) != 0) return Fail(OpError("chmod", prefix, errno));
      }
    }
    if (!next) {
      int err = errno;
      // With O_DIRECTORY a symbolic link reports ENOTDIR; name the real reason.
      struct stat st {};
      if (err == ENOTDIR && ::fstatat(cur.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        err = ELOOP;
      }
      return Fail(OpError("open", prefix, err));
    }
    cur = std::move(next);
  }
  return cur;
}

}  // namespace

Status MkdirPrivate(const std::string& path, std::optional<Owner> owner) {
  auto fd = WalkDir(path, true, owner);
  if (!fd) return Fail(fd.error());
  return {};
}

Result<Fd> OpenDirNoFollow(const std::string& dir) { return WalkDir(dir, false, std::nullopt); }

Status MakeDirs(const std::string& path, mode_t mode, Unwritable unwritable) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), mode) == 0 || errno == EEXIST) continue;
    const int err = errno;
    struct stat st {};
    if (err == EACCES && unwritable == Unwritable::kGoThrough && ::stat(part.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      continue;
    }
    std::string text = fmt::format("mkdir {}: {}", part, ErrnoText(err));
    if (err == ENOENT) return Fail(Error::WrapAs(std::move(text), kErrNotExist));
    return Fail(Error(std::move(text)));
  }
  return {};
}

std::string DirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

namespace {

// Opens `path` for reading only once it is known to be a regular file: it
// is first opened with O_PATH, which reads nothing and opens no device or
// FIFO (opening a device can act: arm a watchdog, take a controlling
// terminal; opening a FIFO can block), and only that very file is then
// opened through its descriptor. The size is the one fstat gave then.
struct OpenedRegular {
  Fd fd;
  off_t size = 0;
};

Result<OpenedRegular> OpenRegular(const std::string& path, int follow) {
  Fd at(::open(path.c_str(), O_PATH | follow | O_CLOEXEC));
  if (!at) return Fail(OpError("open", path, errno));
  struct stat st {};
  if (::fstat(at.get(), &st) != 0) return Fail(OpError("stat", path, errno));
  // O_PATH with O_NOFOLLOW opens a link itself.
  if (S_ISLNK(st.st_mode)) return Fail(OpError("open", path, ELOOP));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("read {}: not a regular file", path));
  // The descriptor's own link in /proc names the file it holds, whatever
  // has been put at the path since.
  const std::string self = fmt::format("/proc/self/fd/{}", at.get());
  Fd fd(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    if (err == ENOENT) return Fail(Errorf("open {}: cannot reopen it through {} (is /proc mounted?)", path, self));
    return Fail(OpError("open", path, err));
  }
  return OpenedRegular{std::move(fd), st.st_size};
}

Result<std::string> ReadRegular(const std::string& path, int follow, size_t max_bytes) {
  auto opened = OpenRegular(path, follow);
  if (!opened) return Fail(opened.error());
  const Fd fd = std::move(opened->fd);
  std::string data;
  data.reserve(opened->size > 0 ? std::min(static_cast<size_t>(opened->size), max_bytes) : 4096);
  char buf[65536];
  // Bounded as it is read, not by the size fstat gives: a file of /proc or
  // /sys reports a size of its own, and any file may grow meanwhile.
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OpError("read", path, errno));
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > max_bytes) {
      return Fail(Error::WrapAs(fmt::format("read {}: file is larger than {} bytes", path, max_bytes), kErrTooLarge));
    }
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

Result<std::string> ReadFileNoFollow(const std::string& path, size_t max_bytes) {
  return ReadRegular(path, O_NOFOLLOW, max_bytes);
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  return ReadRegular(path, 0, max_bytes);
}

namespace {

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OpError("write", path, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string TempSuffix() {
  uint8_t r[6] = {};
  if (::getrandom(r, sizeof r, GRND_NONBLOCK) != sizeof r) {
    static std::atomic<uint32_t> counter{0};
    uint32_t c = counter++;
    pid_t pid = ::getpid();
    std::memcpy(r, &pid, 2);
    std::memcpy(r + 2, &c, 4);
  }
  return HexEncode(r);
}

// Opens the directory `dir` refusing a symbolic link as its last component.
Fd OpenLastNoFollow(const std::string& dir) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const size_t slash =
      dir.find_last_not_of('/') == std::string::npos ? std::string::npos : dir.rfind('/', dir.find_last_not_of('/'));
  if (slash == std::string::npos) return Fd(::open(dir.c_str(), kFlags));
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);
  Fd up(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!up) return up;
  Fd fd(::openat(up.get(), name.c_str(), kFlags));
  // With O_DIRECTORY a symbolic link reports ENOTDIR; name the real reason.
  if (!fd) {
    int err = errno;
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(up.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      err = ELOOP;
    }
    errno = err;
  }
  return fd;
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, std::optional<Owner> owner,
                       std::string_view temp_prefix) {
  const std::string dir = DirOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  if (base.empty() || base == "." || base == "..") return Fail(Errorf("write {}: not a file name", path));

  Fd dfd = OpenLastNoFollow(dir);
  if (!dfd) return Fail(OpError("open", dir, errno));

  const std::string prefix = temp_prefix.empty() ? "." + base + ".tmp-" : std::string(temp_prefix);
  std::string tmp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tmp = prefix + TempSuffix();
    fd = Fd(::openat(dfd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) return Fail(OpError("create", dir + "/" + tmp, errno));
  }
  if (!fd) return Fail(Errorf("create temporary file in {}: too many collisions", dir));

  std::string tmp_path = dir + "/" + tmp;
  // Until the rename succeeds, the temporary file is removed on every path.
  struct Remover {
    int dir;
    const std::string& name;
    bool armed = true;
    ~Remover() {
      if (armed) ::unlinkat(dir, name.c_str(), 0);
    }
  } remover{dfd.get(), tmp};

  if (owner && ::fchown(fd.get(), owner->uid, owner->gid) != 0) return Fail(OpError("chown", tmp_path, errno));
  // After chown, which may clear set-id bits; and exact whatever the umask.
  if (::fchmod(fd.get(), mode) != 0) return Fail(OpError("chmod", tmp_path, errno));
  if (auto s = WriteAll(fd.get(), data, tmp_path); !s) return s;
  if (::fsync(fd.get()) != 0) return Fail(OpError("sync", tmp_path, errno));
  if (::close(fd.release()) != 0) return Fail(OpError("close", tmp_path, errno));
  if (::renameat(dfd.get(), tmp.c_str(), dfd.get(), base.c_str()) != 0) {
    return Fail(Errorf("rename {} {}: {}", tmp_path, path, ErrnoText(errno)));
  }
  remover.armed = false;
  // The rename is durable only once the directory is; some file systems
  // cannot sync a directory (EINVAL), which leaves nothing better to do.
  if (::fsync(dfd.get()) != 0 && errno != EINVAL) return Fail(OpError("sync", dir, errno));
  return {};
}

}  // namespace veltra::core

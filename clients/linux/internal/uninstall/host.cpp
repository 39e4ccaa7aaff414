#include "uninstall/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "core/files.h"
#include "core/process.h"
#include "core/swappable.h"

namespace veltra::uninstall {
namespace {

core::Error errnoError(std::string_view op, const std::string& path, int err) {
  return core::Errorf("{} {}: {}", op, path, core::ErrnoText(err));
}

// Deeper than any tree the program writes; a deeper one was made to
// exhaust the stack or the descriptors and is refused.
constexpr int kMaxDepth = 256;

core::Status removeAt(int dir_fd, const std::string& name, const std::string& path, int depth) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return core::Fail(errnoError("lstat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    if (depth >= kMaxDepth) return core::Fail(core::Errorf("remove {}: directory tree too deep", path));
    core::Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return core::Fail(errnoError("open", path, errno));
    std::vector<std::string> names;
    if (DIR* d = ::fdopendir(::dup(fd.get()))) {
      while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
      }
      ::closedir(d);
    } else {
      return core::Fail(errnoError("read directory", path, errno));
    }
    std::optional<core::Error> first;
    for (const auto& n : names) {
      if (auto st2 = removeAt(fd.get(), n, path + "/" + n, depth + 1); !st2 && !first) first = st2.error();
    }
    if (first) return core::Fail(*first);
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return core::Fail(errnoError("unlinkat", path, errno));
    return {};
  }
  if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT)
    return core::Fail(errnoError("unlinkat", path, errno));
  return {};
}

Entry::Kind kindOf(mode_t mode) {
  return S_ISREG(mode)   ? Entry::Kind::kFile
         : S_ISLNK(mode) ? Entry::Kind::kLink
         : S_ISDIR(mode) ? Entry::Kind::kDir
                         : Entry::Kind::kOther;
}

Entry entryOf(const struct stat& st) {
  return Entry{kindOf(st.st_mode), st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), st.st_dev, st.st_ino};
}

// The one entry at an absolute path, reached from "/" one folder at a time,
// each opened without following a link: the folders are exactly those the
// path names, whatever was swapped for a link since it was found. It goes
// only while it is the entry found; someone who can write its folder can
// still swap it after the look, but then only for an entry of that folder,
// which they could remove themselves.
core::Status removeAlongFolders(const std::string& path, const Entry& found) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const bool plain = path.starts_with('/') && path.find("/./") == std::string::npos &&
                     path.find("/../") == std::string::npos && name != "." && name != ".." && !name.empty();
  if (!plain) return core::Fail(core::Errorf("remove {}: not a plain absolute path", path));
  auto dir = core::OpenDirNoFollow(core::DirOf(path));
  if (!dir) {
    if (dir.error().Is(core::kErrNotExist)) return {};
    return core::Fail(dir.error());
  }
  struct stat st {};
  if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return core::Fail(errnoError("lstat", path, errno));
  }
  if (kindOf(st.st_mode) != found.kind || st.st_dev != found.dev || st.st_ino != found.ino) {
    return core::Fail(core::Errorf("{}: another file stands there since the plan was made", path));
  }
  if (::unlinkat(dir->get(), name.c_str(), 0) != 0 && errno != ENOENT)
    return core::Fail(errnoError("unlinkat", path, errno));
  return {};
}

HostOps makeSystemOps() {
  HostOps ops;
  ops.lookPath = [](const std::string& name) { return core::LookPath(name); };
  ops.runQuiet = [](const std::vector<std::string>& argv) -> core::Status {
    core::RunOptions o;
    o.stdout_mode = core::Output::kDiscard;
    o.stderr_mode = core::Output::kDiscard;
    auto r = core::RunChecked(argv, o);
    if (!r) return core::Fail(r.error());
    return {};
  };
  ops.runOutput = [](const std::vector<std::string>& argv) -> core::Result<std::string> {
    core::RunOptions o;
    o.combine_output = true;
    auto r = core::RunChecked(argv, o);
    if (!r) return core::Fail(r.error());
    return r->out;
  };
  ops.statPath = [](const std::string& path) -> core::Status {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return core::Fail(errnoError("stat", path, errno));
    return {};
  };
  ops.lstatPath = [](const std::string& path) -> core::Result<Entry> {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return core::Fail(core::Error::Wrap("lstat " + path, core::kErrNotExist));
      return core::Fail(errnoError("lstat", path, errno));
    }
    return entryOf(st);
  };
  ops.readLink = [](const std::string& path) -> core::Result<std::string> {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return core::Fail(errnoError("readlink", path, errno));
    if (static_cast<size_t>(n) >= buf.size()) return core::Fail(core::Errorf("readlink {}: link too long", path));
    buf.resize(static_cast<size_t>(n));
    return buf;
  };
  ops.runningProgram = []() -> core::Result<Entry> {
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0) return core::Fail(errnoError("stat", "/proc/self/exe", errno));
    return entryOf(st);
  };
  ops.removeAll = removeTree;
  ops.removeEntry = [](const std::string& path) -> core::Status {
    // unlink never follows the last component and refuses a directory.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::Fail(errnoError("unlink", path, errno));
    return {};
  };
  ops.removeAlong = removeAlongFolders;
  // Follows links; a FIFO at the path must not hang the uninstaller.
  ops.readFile = [](const std::string& path) { return core::ReadRegularFile(path, 16 << 20); };
  ops.writeFile = [](const std::string& path, std::string_view data, mode_t mode) -> core::Status {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return core::Fail(core::Errorf("write {}: not a regular file", path));
    return core::WriteFileAtomic(path, data, mode);
  };
  return ops;
}

constinit core::Swappable<HostOps> g_ops(&SystemOps);

}  // namespace

core::Status removeTree(const std::string& path) {
  if (path.empty()) return core::Fail(core::Error("remove: empty path"));
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string parent = core::DirOf(p);
  const std::string name = p.substr(p.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return core::Fail(core::Errorf("remove {}: not removable", path));
  // The folders are those the path names: one swapped for a link is an
  // error, not a way to another folder's entry of that name.
  auto dir = core::OpenDirNoFollow(parent);
  if (!dir) {
    if (dir.error().Is(core::kErrNotExist)) return {};
    return core::Fail(dir.error());
  }
  return removeAt(dir->get(), name, p, 0);
}

const HostOps& SystemOps() {
  static const HostOps ops = makeSystemOps();
  return ops;
}

std::shared_ptr<const HostOps> CurrentOps() { return g_ops.Current(); }

std::shared_ptr<const HostOps> SetOps(std::shared_ptr<const HostOps> ops) { return g_ops.Set(std::move(ops)); }

}  // namespace veltra::uninstall

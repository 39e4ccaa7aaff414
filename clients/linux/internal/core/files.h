// Private files: directories 0700, files 0600, no symbolic link followed,
// replaced atomically.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::core {

// An owned file descriptor, closed by the destructor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Who a written file or a made directory is handed to (fchown by
// descriptor); absent: left as created.
struct Owner {
  uid_t uid;
  gid_t gid;
};

// Creates `path` and missing parents with mode 0700 (an existing directory
// keeps its mode). Refuses a symbolic link anywhere on the way.
Status MkdirPrivate(const std::string& path, std::optional<Owner> owner = std::nullopt);

// What MakeDirs does when a part that is already a directory refuses the
// mkdir with EACCES (a folder above a home that the caller may not write
// into, on file systems that answer so).
enum class Unwritable { kFail, kGoThrough };

// mkdir -p: creates `path` and its missing parents, each new one with
// `mode` (less the umask); parts that exist, and links to directories, are
// taken as they are. A failure names the part, "mkdir <part>: <errno text>",
// and Is(kErrNotExist) for ENOENT.
Status MakeDirs(const std::string& path, mode_t mode, Unwritable unwritable = Unwritable::kFail);

// The folder of a path as text: "." for a bare name, "/" for an entry of
// the root, else all before the last slash ("a/b/" gives "a/b").
std::string DirOf(std::string_view path);
// `dir` and `name` joined by one slash, not doubling one that ends `dir`
// (so the root's entries read "/name").
std::string JoinPath(std::string_view dir, std::string_view name);

// Reads a whole regular file, refusing a symbolic link as the last
// component. What is no regular file (a FIFO, a device) is refused before
// it is opened for reading, so its open can neither block nor act. A
// missing file is an error that Is(kErrNotExist), one over max_bytes an
// error that Is(kErrTooLarge).
inline const Sentinel kErrNotExist{"no such file or directory"};
inline const Sentinel kErrTooLarge{"file too large"};
Result<std::string> ReadFileNoFollow(const std::string& path, size_t max_bytes = 16 << 20);
// The same, following symbolic links, for the system's files that
// distributions keep as links (the trusted roots' bundle): only a regular
// file of at most max_bytes is read.
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// Replaces `path` atomically: writes a temporary file in the same directory
// (mode `mode` whatever the umask), fsyncs it, hands it to `owner`, renames it
// over `path` and fsyncs the directory. A failure leaves the old file and no
// temporary. The directory holding the file is opened without following a
// symbolic link (the ones above it are the system's own, like /var/run), and
// a link at `path` itself is replaced, never written through. The
// temporary's name is `temp_prefix` and a random suffix; an empty prefix is
// ".<name>.tmp-". A file's own prefix lets a look at its directory find
// what a crash left behind.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600,
                       std::optional<Owner> owner = std::nullopt, std::string_view temp_prefix = {});

// Opens `dir` (every component without following symbolic links) and returns
// its descriptor, for openat-based walks.
Result<Fd> OpenDirNoFollow(const std::string& dir);

}  // namespace veltra::core

// What the uninstaller does to the host, as replaceable operations: tests
// put a described machine (an in-memory tree, scripted commands) in place
// of the real one with SetOps.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::uninstall {

// What lies at a path, the path's last component not followed.
struct Entry {
  enum class Kind { kFile, kLink, kDir, kOther };
  Kind kind = Kind::kOther;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;  // the permission bits
  dev_t dev = 0;    // which file it is: device and inode
  ino_t ino = 0;
};

struct HostOps {
  // The path of a program on PATH; an error when it is absent.
  std::function<core::Result<std::string>(const std::string& name)> lookPath;
  // Runs a program with its standard streams on the null device and waits;
  // an error when it cannot start or exits non-zero.
  std::function<core::Status(const std::vector<std::string>& argv)> runQuiet;
  // Runs a program and returns its standard output and error together; an
  // error when it cannot start or exits non-zero.
  std::function<core::Result<std::string>(const std::vector<std::string>& argv)> runOutput;
  // Whether a path exists, symbolic links followed.
  std::function<core::Status(const std::string& path)> statPath;
  // What is at a path, a link at the end not followed (lstat); an error
  // that Is(kErrNotExist) when nothing is.
  std::function<core::Result<Entry>(const std::string& path)> lstatPath;
  // The text of a symbolic link.
  std::function<core::Result<std::string>(const std::string& path)> readLink;
  // The file of the running program itself (/proc/self/exe followed).
  std::function<core::Result<Entry>()> runningProgram;
  // Removes a path and everything below it without following a symbolic
  // link anywhere, its folders included (one that is a link is an error);
  // a path already gone is no error.
  std::function<core::Status(const std::string& path)> removeAll;
  // Removes the one entry at a path, a link as the link; a directory is an
  // error and stays. A path already gone is no error.
  std::function<core::Status(const std::string& path)> removeEntry;
  // Removes the one entry at a path whose folders hold no link, each folder
  // opened from "/" without following one, only while it is still the
  // entry given (kind, device and inode): a folder that has become a link,
  // or another entry there, is an error, and nothing goes. A directory at
  // the end is an error too; a path already gone is no error.
  std::function<core::Status(const std::string& path, const Entry& found)> removeAlong;
  // The whole of a file.
  std::function<core::Result<std::string>(const std::string& path)> readFile;
  // Replaces a regular file atomically with this text and mode; a symbolic
  // link or any other kind of file at the path is an error, left as it is.
  std::function<core::Status(const std::string& path, std::string_view data, mode_t mode)> writeFile;
};

// The real machine.
const HostOps& SystemOps();

// The operations in use: the real machine unless a test swapped them.
std::shared_ptr<const HostOps> CurrentOps();
// Replaces them (nullptr: the real machine again) and returns the previous.
std::shared_ptr<const HostOps> SetOps(std::shared_ptr<const HostOps> ops);

// Removes `path` (a file, a link or a directory tree) through descriptors
// opened without following links, its folders from "/" (or the working
// folder) down included, so nothing outside the tree can be reached by a
// link planted in it or on the way to it, even while it is being removed:
// a folder on the way that is a link is an error, and nothing goes.
core::Status removeTree(const std::string& path);

}  // namespace veltra::uninstall

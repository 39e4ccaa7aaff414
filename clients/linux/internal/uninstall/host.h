// What the uninstaller does to the host, as seven replaceable operations:
// tests put a described machine (an in-memory tree, scripted commands) in
// place of the real one with SetOps.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::uninstall {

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
  // Removes a path and everything below it without following a symbolic
  // link anywhere; a path already gone is no error.
  std::function<core::Status(const std::string& path)> removeAll;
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
// opened without following links, so nothing outside the tree can be
// reached by a link planted in it, even while it is being removed.
core::Status removeTree(const std::string& path);

}  // namespace veltra::uninstall

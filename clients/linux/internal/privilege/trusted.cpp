/*
 * Decides whether a program may be run as root by checking owner and write permission on the file
 * and on each directory above it. TrustedProgram applies that check to candidates from the given
 * directories, then to the search path's answer, and returns the first that passes.
 */
#include "privilege/trusted.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/files.h"

namespace veltra::privilege {

namespace {

// The sticky exception holds for directories only: mode 01777 passes for a directory, while a
// group-writable 0775 fails for either kind.
core::Status CheckEntry(const std::string& path, const struct stat& st, bool dir) {
  if (st.st_uid != 0) return core::Fail(fmt::format("{} is not owned by root", path));
  const bool sticky = dir && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    return core::Fail(fmt::format("{} is writable by others than root", path));
  }
  return {};
}

}  // namespace

core::Status CheckRunsAsRoot(const std::string& path) {
  // Links are resolved first, so the checks judge the real target and its parents. realpath
  // allocates the result, hence std::free as deleter.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return core::Fail(fmt::format("resolve {}: {}", path, std::strerror(errno)));
  std::string at = real.get();
  struct stat st {};
  if (::stat(at.c_str(), &st) != 0) return core::Fail(fmt::format("stat {}: {}", at, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return core::Fail(fmt::format("{} is not a regular file", at));
  if (auto r = CheckEntry(at, st, false); !r) return r;
  // The resolved path has no links left, so each parent is a plain directory.
  while (at != "/") {
    // Moving up before checking means that "/" itself is checked too: /usr/bin/x leads to
    // /usr/bin, /usr and /.
    at = core::DirOf(at);
    if (::stat(at.c_str(), &st) != 0) return core::Fail(fmt::format("stat {}: {}", at, std::strerror(errno)));
    if (auto r = CheckEntry(at, st, true); !r) return r;
  }
  return {};
}

std::optional<std::string> TrustedProgram(const std::string& name, const Host& host,
                                          const std::vector<std::string>& dirs) {
  // A slash would let the name point outside the listed directories.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    if (::access(path.c_str(), X_OK) == 0 && CheckRunsAsRoot(path)) return path;
  }
  auto found = host.look_path(name);
  if (found && CheckRunsAsRoot(*found)) return found;
  return std::nullopt;
}

std::optional<std::string> TrustedProgram(const std::string& name) { return TrustedProgram(name, *CurrentHost()); }

}  // namespace veltra::privilege

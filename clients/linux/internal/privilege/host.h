// What the privilege and configuration code reads from the machine: the
// process credentials, the environment, the user database, the search path
// and the running of helper programs. The operations take a Host so that
// tests can describe a machine without changing the real one; the no-argument
// forms use CurrentHost(), which is the real machine unless a test swapped it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace veltra::privilege {

// One entry of the user database.
struct UserEntry {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string home;
};

struct Host {
  std::function<uid_t()> euid;
  std::function<uid_t()> ruid;
  std::function<pid_t()> pid;
  // An unset variable is nullopt; a set but empty one is "".
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // Absent when the database has no such entry or cannot answer.
  std::function<std::optional<UserEntry>(const std::string&)> user_by_name;
  std::function<std::optional<UserEntry>(uint32_t)> user_by_id;
  // The path of an executable found on PATH, or nullopt.
  std::function<std::optional<std::string>(const std::string&)> look_path;
  // Runs a program (core::Run semantics).
  std::function<core::Result<core::RunResult>(const std::vector<std::string>&, const core::RunOptions&)> run;
};

// The real machine.
const Host& SystemHost();

// The host that the no-argument operations use.
std::shared_ptr<const Host> CurrentHost();
// Replaces it (nullptr: the real machine again) and returns the previous one.
std::shared_ptr<const Host> SetHost(std::shared_ptr<const Host> host);

// Unsigned decimal text of at most 32 bits: digits only, no sign or blanks.
std::optional<uint32_t> ParseID(const std::string& text);

}  // namespace veltra::privilege

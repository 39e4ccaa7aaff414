// Test helpers of the configuration package: a machine whose user database
// and environment point into a temporary home, and an in-memory keyctl.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/token_key.h"
#include "privilege/fake_host_testing.h"

namespace veltra::config::testing {

namespace fs = std::filesystem;

// keyctl's request/search/pipe/padd/purge on one in-memory user keyring.
class FakeKeyring {
 public:
  std::map<std::string, std::string> keys;  // description -> payload
  bool padd_works = true;
  // False: the process's keyring session does not reach the user keyring
  // ("request" finds nothing, "search @u" still does).
  bool session_sees_user = true;
  // When set, what "pipe" returns instead of the stored payload.
  std::optional<std::string> pipe_override;
  std::vector<std::vector<std::string>> ran;
  std::vector<std::optional<uid_t>> ran_as;

  core::Result<core::RunResult> Run(const std::vector<std::string>& a, const core::RunOptions& o) {
    ran.push_back(a);
    ran_as.push_back(o.uid);
    core::RunResult r;
    r.exit_code = 1;
    if (a.empty() || a[0] != "keyctl") return r;
    auto serial = [&](const std::string& desc) {
      return std::to_string(1000 + std::distance(keys.begin(), keys.find(desc)));
    };
    if ((a.size() == 4 && a[1] == "request" && a[2] == "user" && session_sees_user) ||
        (a.size() == 5 && a[1] == "search" && a[2] == "@u" && a[3] == "user")) {
      const std::string& desc = a.back();
      if (keys.count(desc)) {
        r.exit_code = 0;
        r.out = serial(desc) + "\n";
      }
    } else if (a.size() == 3 && a[1] == "pipe") {
      for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (serial(it->first) == a[2]) {
          r.exit_code = 0;
          r.out = pipe_override.value_or(it->second);
        }
      }
    } else if (a.size() == 5 && a[1] == "padd" && a[2] == "user" && a[4] == "@u" && padd_works) {
      keys[a[3]] = o.stdin_data.value_or("");
      r.exit_code = 0;
      r.out = serial(a[3]) + "\n";
    } else if (a.size() == 4 && a[1] == "purge" && a[2] == "user") {
      if (session_sees_user) keys.erase(a[3]);
      r.exit_code = 0;
    } else if (a.size() == 4 && a[1] == "unlink" && a[3] == "@u") {
      for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (serial(it->first) == a[2]) {
          keys.erase(it);
          r.exit_code = 0;
          break;
        }
      }
    }
    return r;
  }
};

// A home directory in a temporary folder and a machine that places the
// current user there. The keyring is in memory.
struct Sandbox {
  fs::path root;
  fs::path home;
  privilege::FakeMachine machine;
  FakeKeyring keyring;

  explicit Sandbox(const fs::path& tmp, const std::string& user = "alice") : root(tmp), home(tmp / "home") {
    fs::create_directories(home);
    machine.euid = geteuid();
    machine.ruid = getuid();
    machine.users = {{user, static_cast<uint32_t>(getuid()), static_cast<uint32_t>(getgid()), home.string()}};
    machine.run = [this](const std::vector<std::string>& a, const core::RunOptions& o) { return keyring.Run(a, o); };
    ResetKeyCacheForTesting();
  }
  ~Sandbox() { ResetKeyCacheForTesting(); }
  fs::path Dir() const { return home / ".config" / "veltra-vpn"; }

  // The machine as root (the test must run as root), with `env` and a user
  // database of root and `user`; the home is given to `user`.
  void AsRoot(std::map<std::string, std::string> env, const privilege::UserEntry& user) {
    machine.euid = machine.ruid = 0;
    machine.env = std::move(env);
    machine.users = {{"root", 0, 0, "/root"}, user};
    (void)!chown(home.c_str(), user.uid, user.gid);
  }
};

inline struct stat Lstat(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st;
}

}  // namespace veltra::config::testing

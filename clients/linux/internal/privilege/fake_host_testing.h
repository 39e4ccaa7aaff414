// A described machine for tests: credentials, environment, user database,
// search path and the programs that "run", all in memory.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "core/swappable.h"
#include "privilege/host.h"

namespace veltra::privilege {

struct FakeMachine {
  uid_t euid = 1000;
  uid_t ruid = 1000;
  pid_t pid = 4242;
  std::map<std::string, std::string> env;
  std::vector<UserEntry> users;
  std::map<std::string, std::string> path;  // name -> found path
  // Answers a run; the default says "exit 1". Every argv run is recorded.
  std::function<core::Result<core::RunResult>(const std::vector<std::string>&, const core::RunOptions&)> run =
      [](const std::vector<std::string>&, const core::RunOptions&) -> core::Result<core::RunResult> {
    core::RunResult r;
    r.exit_code = 1;
    return r;
  };
  std::vector<std::vector<std::string>> ran;

  // A Host that reads this machine, which must outlive it and stay in place.
  Host MakeHost() {
    Host h;
    h.euid = [this] { return euid; };
    h.ruid = [this] { return ruid; };
    h.pid = [this] { return pid; };
    h.getenv = [this](const std::string& n) -> std::optional<std::string> {
      auto it = env.find(n);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    h.user_by_name = [this](const std::string& n) -> std::optional<UserEntry> {
      for (const auto& u : users)
        if (u.name == n) return u;
      return std::nullopt;
    };
    h.user_by_id = [this](uint32_t id) -> std::optional<UserEntry> {
      for (const auto& u : users)
        if (u.uid == id) return u;
      return std::nullopt;
    };
    h.look_path = [this](const std::string& n) -> std::optional<std::string> {
      auto it = path.find(n);
      if (it == path.end()) return std::nullopt;
      return it->second;
    };
    h.run = [this](const std::vector<std::string>& argv, const core::RunOptions& o) {
      {
        std::lock_guard lock(*mu_);
        ran.push_back(argv);
      }
      return run(argv, o);
    };
    return h;
  }

 private:
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
};

// Installs a host as CurrentHost() for the lifetime of the guard.
using ScopedHost = core::ScopedSwap<Host, &SetHost>;

}  // namespace veltra::privilege

// A described host for tests: an in-memory tree of files, the programs on
// PATH and the output of the commands that answer, with a log of every
// change and every command run.
#pragma once

#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/process.h"
#include "uninstall/host.h"

namespace veltra::uninstall {

struct FakeHost {
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> dirs;                // empty directories
  std::map<std::string, std::string> path;   // program -> where PATH finds it
  // Commands that answer (the words joined by blanks) and their output; any
  // other command exits with status 1.
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> remove_errors;  // path -> error text
  std::set<std::string> vanished;                    // gone by the time they are removed
  std::optional<std::string> write_error;
  // "run <words>", "remove <path>", "write <path> <mode>", in order.
  std::vector<std::string> log;

  bool Exists(const std::string& p) const {
    if (files.contains(p) || dirs.contains(p)) return true;
    auto below = [&](const auto& set) {
      auto it = set.lower_bound(p + "/");
      return it != set.end() && std::string_view(Key(*it)).starts_with(p + "/");
    };
    return below(files) || below(dirs);
  }

  // Operations over this host, which must outlive them and stay in place.
  HostOps MakeOps() {
    HostOps ops;
    ops.lookPath = [this](const std::string& name) -> core::Result<std::string> {
      if (auto it = path.find(name); it != path.end()) return it->second;
      return core::Fail(core::kErrNotFound);
    };
    ops.runQuiet = [this](const std::vector<std::string>& argv) -> core::Status {
      log.push_back("run " + Join(argv));
      return {};
    };
    ops.runOutput = [this](const std::vector<std::string>& argv) -> core::Result<std::string> {
      if (auto it = outputs.find(Join(argv)); it != outputs.end()) return it->second;
      return core::Fail(core::Error("exit status 1"));
    };
    ops.statPath = [this](const std::string& p) -> core::Status {
      if (Exists(p)) return {};
      return core::Fail(core::Error::Wrap("stat " + p, core::kErrNotExist));
    };
    ops.removeAll = [this](const std::string& p) -> core::Status {
      log.push_back("remove " + p);
      if (auto it = remove_errors.find(p); it != remove_errors.end()) return core::Fail(core::Error(it->second));
      if (vanished.contains(p)) return core::Fail(core::Error::Wrap("unlinkat " + p, core::kErrNotExist));
      std::erase_if(files, [&](const auto& kv) { return kv.first == p || kv.first.starts_with(p + "/"); });
      std::erase_if(dirs, [&](const std::string& d) { return d == p || d.starts_with(p + "/"); });
      return {};
    };
    ops.readFile = [this](const std::string& p) -> core::Result<std::string> {
      if (auto it = files.find(p); it != files.end()) return it->second;
      return core::Fail(core::Error::Wrap("open " + p, core::kErrNotExist));
    };
    ops.writeFile = [this](const std::string& p, std::string_view data, mode_t mode) -> core::Status {
      log.push_back(fmt::format("write {} {:04o}", p, mode));
      if (write_error) return core::Fail(core::Error(*write_error));
      files[p] = std::string(data);
      return {};
    };
    return ops;
  }

  static std::string Join(const std::vector<std::string>& argv) { return fmt::format("{}", fmt::join(argv, " ")); }

 private:
  static const std::string& Key(const std::string& s) { return s; }
  template <class V>
  static const std::string& Key(const std::pair<const std::string, V>& kv) {
    return kv.first;
  }
};

// Puts the operations in place for the lifetime of the guard.
class ScopedOps {
 public:
  explicit ScopedOps(HostOps ops) : prev_(SetOps(std::make_shared<const HostOps>(std::move(ops)))) {}
  ~ScopedOps() { SetOps(prev_); }
  ScopedOps(const ScopedOps&) = delete;
  ScopedOps& operator=(const ScopedOps&) = delete;

 private:
  std::shared_ptr<const HostOps> prev_;
};

}  // namespace veltra::uninstall

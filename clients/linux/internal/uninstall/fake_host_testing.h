// A described host for tests: an in-memory tree of files, the programs on
// PATH and the output of the commands that answer, with a log of every
// change and every command run.
#pragma once

#include <sys/fsuid.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/process.h"
#include "core/swappable.h"
#include "uninstall/host.h"

namespace veltra::uninstall {

struct FakeHost {
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> dirs;                // empty directories
  std::map<std::string, std::string> links;  // path -> the link's text
  // Owner and mode of a file or folder other than root's and 0755.
  std::map<std::string, Entry> owners;
  std::map<std::string, std::string> path;  // program -> where PATH finds it
  // The running program's file, a path whose folders hold no link; empty:
  // it cannot be found. Every path is a file of its own (its own inode),
  // unless `inodes` gives it another (a file put in place of the one found).
  std::string self;
  std::map<std::string, ino_t> inodes;
  // Commands that answer (the words joined by blanks) and their output; any
  // other command exits with status 1.
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> remove_errors;  // path -> error text
  std::set<std::string> vanished;                    // gone by the time they are removed
  std::optional<std::string> write_error;
  // "run <words>", "remove <path>" (through folders none of which may be a
  // link), "unlink <path> as <file-system uid>",
  // "unlink <path> along its folders", "write <path> <mode>", in order.
  std::vector<std::string> log;

  // The path with the links of its folders followed, and the last one too
  // when follow_last; nullopt when the links go round.
  std::optional<std::string> Resolve(const std::string& p, bool follow_last) const {
    std::deque<std::string> rest = Components(p);
    std::string out;
    int hops = 0;
    while (!rest.empty()) {
      const std::string name = rest.front();
      rest.pop_front();
      if (name == "..") {
        out = out.substr(0, out.empty() ? 0 : out.rfind('/'));
        continue;
      }
      const std::string at = out + "/" + name;
      if (auto l = links.find(at); l != links.end() && (follow_last || !rest.empty())) {
        if (++hops > 40) return std::nullopt;
        if (l->second.starts_with('/')) out.clear();
        auto more = Components(l->second);
        rest.insert(rest.begin(), more.begin(), more.end());
        continue;
      }
      out = at;
    }
    return out.empty() ? "/" : out;
  }

  // What is at a path whose folders hold no link.
  std::optional<Entry::Kind> KindAt(const std::string& p) const {
    if (p == "/") return Entry::Kind::kDir;
    if (files.contains(p)) return Entry::Kind::kFile;
    if (links.contains(p)) return Entry::Kind::kLink;
    const std::string below = p + "/";
    auto has_below = [&](const auto& set) {
      auto it = set.lower_bound(below);
      return it != set.end() && std::string_view(Key(*it)).starts_with(below);
    };
    if (dirs.contains(p) || has_below(files) || has_below(dirs) || has_below(links)) return Entry::Kind::kDir;
    return std::nullopt;
  }

  bool Exists(const std::string& p) const {
    auto r = Resolve(p, true);
    return r && KindAt(*r);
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
    ops.lstatPath = [this](const std::string& p) -> core::Result<Entry> {
      auto r = Resolve(p, false);
      auto kind = r ? KindAt(*r) : std::nullopt;
      if (!kind) return core::Fail(core::Error::Wrap("lstat " + p, core::kErrNotExist));
      Entry e{*kind, 0, 0, 0755};
      if (auto it = owners.find(*r); it != owners.end()) e = {*kind, it->second.uid, it->second.gid, it->second.mode};
      e.dev = 1;
      e.ino = InodeOf(*r);
      return e;
    };
    ops.runningProgram = [this, lstat = ops.lstatPath]() -> core::Result<Entry> {
      if (self.empty()) return core::Fail(core::Error("stat /proc/self/exe: no such file or directory"));
      return lstat(self);
    };
    ops.readLink = [this](const std::string& p) -> core::Result<std::string> {
      auto r = Resolve(p, false);
      if (auto it = r ? links.find(*r) : links.end(); it != links.end()) return it->second;
      return core::Fail(core::Error("readlink " + p + ": invalid argument"));
    };
    ops.removeAll = [this](const std::string& p) -> core::Status {
      log.push_back("remove " + p);
      if (auto it = remove_errors.find(p); it != remove_errors.end()) return core::Fail(core::Error(it->second));
      if (vanished.contains(p)) return core::Fail(core::Error::Wrap("unlinkat " + p, core::kErrNotExist));
      if (auto link = LinkOnTheWay(p))
        return core::Fail(core::Error("open " + *link + ": is a symbolic link (not followed)"));
      auto under = [&](const std::string& q) { return q == p || q.starts_with(p + "/"); };
      std::erase_if(files, [&](const auto& kv) { return under(kv.first); });
      std::erase_if(links, [&](const auto& kv) { return under(kv.first); });
      std::erase_if(dirs, under);
      return {};
    };
    ops.removeEntry = [this](const std::string& p) -> core::Status {
      log.push_back(fmt::format("unlink {} as {}", p, ::setfsuid(static_cast<uid_t>(-1))));
      if (auto it = remove_errors.find(p); it != remove_errors.end()) return core::Fail(core::Error(it->second));
      auto r = Resolve(p, false);
      auto kind = r ? KindAt(*r) : std::nullopt;
      if (!kind) return core::Fail(core::Error::Wrap("unlink " + p, core::kErrNotExist));
      if (*kind == Entry::Kind::kDir) return core::Fail(core::Error("unlink " + p + ": is a directory"));
      files.erase(*r);
      links.erase(*r);
      return {};
    };
    ops.removeAlong = [this](const std::string& p, const Entry& found) -> core::Status {
      log.push_back("unlink " + p + " along its folders");
      if (auto link = LinkOnTheWay(p))
        return core::Fail(core::Error("open " + *link + ": is a symbolic link (not followed)"));
      const auto kind = KindAt(p);
      if (!kind) return {};
      if (*kind != found.kind || found.dev != 1 || InodeOf(p) != found.ino)
        return core::Fail(core::Error(p + ": another file stands there since the plan was made"));
      if (*kind == Entry::Kind::kDir) return core::Fail(core::Error("unlinkat " + p + ": is a directory"));
      files.erase(p);
      links.erase(p);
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
  // The first folder of a path that is a link: the folders are opened from
  // "/" without following one.
  std::optional<std::string> LinkOnTheWay(const std::string& p) const {
    for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      if (links.contains(p.substr(0, slash))) return p.substr(0, slash);
    }
    return std::nullopt;
  }

  ino_t InodeOf(const std::string& p) const {
    auto it = inodes.find(p);
    return it != inodes.end() ? it->second : std::hash<std::string>{}(p);
  }

  static std::deque<std::string> Components(std::string_view p) {
    std::deque<std::string> out;
    while (!p.empty()) {
      const size_t slash = p.find('/');
      if (auto piece = p.substr(0, slash); !piece.empty() && piece != ".") out.emplace_back(piece);
      if (slash == std::string_view::npos) break;
      p.remove_prefix(slash + 1);
    }
    return out;
  }

  static const std::string& Key(const std::string& s) { return s; }
  template <class V>
  static const std::string& Key(const std::pair<const std::string, V>& kv) {
    return kv.first;
  }
};

// Puts the operations in place for the lifetime of the guard.
using ScopedOps = core::ScopedSwap<HostOps, &SetOps>;

}  // namespace veltra::uninstall

/*
 * Finds external programs, checks their owner and mode, and runs them. A name goes through the
 * override table and then the search path; the path found is checked with stat and becomes the
 * first argument of the run. The quiet and capturing runners build on that one run function and
 * turn an unsuccessful exit into an error. The override table is the only state kept here, and a
 * mutex guards it.
 */
#include "tunnel/binaries.h"

#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core/console.h"

// Copied for the child when the caller's options carry no environment of their own.
extern char** environ;

namespace veltra::tunnel {
namespace {

// Guards g_overrides, which locate reads and SetProgramPathForTesting changes.
std::mutex g_binaries_mu;
std::map<std::string, std::string> g_overrides;

core::Result<std::string> locate(const std::string& name) {
  std::string where = name;
  {
    std::lock_guard lock(g_binaries_mu);
    if (auto it = g_overrides.find(name); it != g_overrides.end()) where = it->second;
  }
  return core::LookPath(where);
}

}  // namespace

core::Result<std::string> lookupProgram(const std::string& name) { return locate(name); }

core::Result<std::string> validateBinary(const std::string& name) {
  auto path = locate(name);
  if (!path) return core::Fail(core::Errorf("{} not found in PATH", name));
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    return core::Fail(core::Errorf("stat {}: {}", name, core::ErrnoText(errno)));
  }
  // Tested before the owner, so a file that fails both checks is reported for its mode. The mask
  // keeps the permission bits only: a mode of 0100757 is shown as 757.
  if ((st.st_mode & S_IWOTH) != 0) {
    return core::Fail(
        core::Errorf("{} at {} is world-writable (mode {:o}) — refusing to execute", name, *path, st.st_mode & 0777));
  }
  if (st.st_uid != 0) {
    return core::Fail(
        core::Errorf("{} at {} is not owned by root (uid={}) — refusing to execute", name, *path, st.st_uid));
  }
  return path;
}

core::Status ValidatePrivilegedBinaries() {
  // These four are required, so the first failure ends the check and no warnings about the
  // optional ones are printed.
  for (const char* name : {"wg-quick", "wg", "nft", "ip"}) {
    if (auto r = validateBinary(name); !r) return core::Fail(r.error());
  }
  // Optional helpers: the features that need them check again and refuse;
  // here the user only learns early why they will.
  for (const char* name : {"systemctl", "keyctl", "wstunnel", "cgexec", "systemd-run", "setpriv"}) {
    auto path = locate(name);
    if (!path) continue;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) continue;
    if ((st.st_mode & S_IWOTH) != 0) {
      core::Errf("warning: {} at {} is world-writable — related features will refuse to use it\n", name, *path);
    }
    // Not an else branch: a helper with both problems draws both warnings.
    if (st.st_uid != 0) {
      core::Errf("warning: {} at {} is not root-owned (uid={}) — related features will refuse to use it\n", name, *path,
                 st.st_uid);
    }
  }
  return {};
}

core::Result<core::RunResult> runProgram(const std::string& name, const std::vector<std::string>& args,
                                         const core::RunOptions& opts) {
  auto path = validateBinary(name);
  if (!path) return core::Fail(path.error());
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(*path);
  argv.insert(argv.end(), args.begin(), args.end());
  if (name == "wg-quick") return core::Run(argv, opts);
  return core::Run(argv, inCLocale(opts));
}

core::RunOptions inCLocale(core::RunOptions opts) {
  std::vector<std::string> env;
  if (opts.env) {
    env = std::move(*opts.env);
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  // LANGUAGE would still pick the messages' language for some tools.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("LC_ALL=") || e.starts_with("LANGUAGE="); });
  env.emplace_back("LC_ALL=C");
  opts.env = std::move(env);
  return opts;
}

core::Status runQuiet(const std::string& name, const std::vector<std::string>& args) {
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram(name, args, opts);
  if (!r) return core::Fail(r.error());
  // Two layers of failure: above, the program was not run or could not be; here it ran and ended
  // badly.
  if (!r->Ok()) return core::Fail(exitError(*r));
  return {};
}

core::Result<std::string> captureOutput(const std::string& name, const std::vector<std::string>& args) {
  core::RunOptions opts;
  // Only standard error is discarded; the mode for standard output keeps its default, and the text
  // is read from the result's out.
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram(name, args, opts);
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail(exitError(*r));
  return r->out;
}

core::Error exitError(const core::RunResult& r) {
  // The signal is looked at first, since a killed run has no exit status of its own to report.
  if (r.term_signal != 0) {
    const char* d = ::sigdescr_np(r.term_signal);
    std::string text = d != nullptr ? d : "signal " + std::to_string(r.term_signal);
    // Only a capital ASCII first letter is lowered: "Killed" gives "signal: killed". A signal
    // without a description is shown by number, as in "signal: signal 40".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return core::Error("signal: " + text);
  }
  return core::Errorf("exit status {}", r.exit_code);
}

void SetProgramPathForTesting(const std::string& name, std::string path) {
  std::lock_guard lock(g_binaries_mu);
  if (path.empty()) {
    g_overrides.erase(name);
  } else {
    g_overrides[name] = std::move(path);
  }
}

}  // namespace veltra::tunnel

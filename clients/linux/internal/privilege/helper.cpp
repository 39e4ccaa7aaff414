/*
 * Turns a detected helper into command lines and tells whether it could elevate without asking.
 * Detect probes the host once, and the Helper it returns then chooses each command form by
 * comparing its Name. The forms without a Host argument forward to the current one. Root, an empty
 * Name and an unknown Name all get argv back unchanged from the wrapping methods, so a caller must
 * look at Available() before it counts on elevation.
 */
#include "privilege/helper.h"

#include <fmt/format.h>

#include "privilege/trusted.h"

namespace veltra::privilege {
namespace {

std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The test commands may neither prompt nor print: every stream is the null
// device, and the exit status alone answers.
bool SucceedsQuietly(const Host& h, const std::vector<std::string>& argv) {
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = h.run(argv, opts);
  // A run that gives an error instead of a result counts as "no", just like a failing exit status.
  return r && r->Ok();
}

// The `true` that the helper runs as root: from the system directories,
// never from a directory of the user's search path that they can write.
std::string TrueProgram(const Host& h) { return TrustedProgram("true", h).value_or("/bin/true"); }

}  // namespace

std::string Helper::Prefix() const {
  if (!Available() || IsRoot()) return "";
  return Name + " ";
}

std::vector<std::string> Helper::Wrap(const std::vector<std::string>& argv) const {
  // With -n sudo fails instead of prompting, and "--" ends its own options, so nothing in argv can
  // be read as one: {"/bin/x", "up"} becomes Path -n -- /bin/x up.
  if (Name == "sudo") return Concat({Path, "-n", "--"}, argv);
  if (Name == "doas") return Concat({Path, "-n"}, argv);
  if (Name == "pkexec") return Concat({Path}, argv);
  return argv;
}

std::vector<std::string> Helper::WrapInteractive(const std::vector<std::string>& argv) const {
  if (Name == "sudo") return Concat({Path, "--"}, argv);
  if (Name == "doas" || Name == "pkexec") return Concat({Path}, argv);
  return argv;
}

bool Helper::Cached(const Host& h) const {
  if (IsRoot()) return true;
  if (Name == "sudo" || Name == "doas") return SucceedsQuietly(h, {Path, "-n", TrueProgram(h)});
  if (Name == "pkexec") {
    // pkcheck is asked about this process by pid, so pkexec itself isn't started. Without pkcheck
    // the answer is false, even if an authorization exists.
    auto pkcheck = h.look_path("pkcheck");
    if (!pkcheck) return false;
    return SucceedsQuietly(
        h, {*pkcheck, "--action-id", "org.freedesktop.policykit.exec", "--process", fmt::format("{}", h.pid())});
  }
  return false;
}

bool Helper::Cached() const { return Cached(*CurrentHost()); }

std::optional<std::vector<std::string>> Helper::PrimeCommand(const Host& h) const {
  // sudo can refresh its credentials without running anything; the other two are primed by running
  // a program that does nothing.
  if (Name == "sudo") return std::vector<std::string>{Path, "-v"};
  if (Name == "doas" || Name == "pkexec") {
    return std::vector<std::string>{Path, TrueProgram(h)};
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> Helper::PrimeCommand() const { return PrimeCommand(*CurrentHost()); }

Helper Detect(const Host& h) {
  // Root is decided before any search, so an installed sudo is ignored when the effective uid is
  // 0.
  if (h.euid() == 0) return Helper{"root", ""};
  for (const char* name : {"sudo", "doas", "pkexec"}) {
    if (auto path = h.look_path(name)) return Helper{name, *path};
  }
  return {};
}

Helper Detect() { return Detect(*CurrentHost()); }

std::string Prefix(const Host& h) { return Detect(h).Prefix(); }
std::string Prefix() { return Prefix(*CurrentHost()); }

}  // namespace veltra::privilege

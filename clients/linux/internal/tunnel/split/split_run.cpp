// Starting a command inside the bypass cgroup as the user who elevated us.
#include <unistd.h>

#include <optional>

#include "core/console.h"
#include "core/process.h"
#include "privilege/helper.h"
#include "privilege/invoker.h"
#include "tunnel/binaries.h"
#include "tunnel/split/split.h"

extern char** environ;

namespace veltra::tunnel {
namespace {

struct credential {
  uint32_t uid;
  uint32_t gid;
};

// The invoking user's ids, or none (with a warning): the command then runs
// as root.
std::optional<credential> targetUserCredential() {
  const auto user = privilege::InvokingUser();
  if (const auto ids = user ? user->Ids() : std::nullopt) return credential{ids->uid, ids->gid};
  core::Errf(
      "split-tunnel: no unprivileged invoker — the launched command will run as root. Start it as your own user "
      "with '{}veltra-vpn split run ...' to drop privileges.\n",
      privilege::Prefix());
  return std::nullopt;
}

std::string envName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> splitTunnelChildEnv(const std::vector<std::string>& parent, const std::string& name,
                                             const std::string& home, uint32_t uid) {
  static const char* const kDropped[] = {
      "HOME",           "USER",          "LOGNAME",       "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
      "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
  std::vector<std::string> env;
  for (const auto& e : parent) {
    const std::string n = envName(e);
    bool drop = false;
    for (const char* d : kDropped) drop = drop || n == d;
    if (!drop) env.push_back(e);
  }
  env.push_back("HOME=" + home);
  env.push_back("USER=" + name);
  env.push_back("LOGNAME=" + name);
  env.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(uid));
  return env;
}

core::Status RunInSplitTunnel(const std::vector<std::string>& argv) {
  const std::string cgroup = splitCgroupPath();
  if (cgroup.empty()) return core::Fail(kErrNoCgroupHierarchy);
  if (::access((cgroup + "/cgroup.procs").c_str(), F_OK) != 0) {
    return core::Fail("split tunnel not enabled (cgroup missing)");
  }
  if (argv.empty()) return core::Fail("empty command");

  core::RunOptions opts;
  opts.inherit_stdin = true;
  opts.stdout_mode = core::Output::kInherit;
  opts.stderr_mode = core::Output::kInherit;
  // The command is the user's foreground program: it keeps the terminal.
  opts.keep_process_group = true;
  // The child joins the cgroup itself before it runs the program, so no
  // packet of the program ever leaves from outside it.
  opts.cgroup_dir = cgroup;
  if (auto cred = targetUserCredential()) {
    opts.uid = cred->uid;
    opts.gid = cred->gid;
    if (auto user = privilege::CurrentHost()->user_by_id(cred->uid)) {
      std::vector<std::string> parent;
      for (char** e = environ; *e != nullptr; ++e) parent.emplace_back(*e);
      opts.env = splitTunnelChildEnv(parent, user->name, user->home, cred->uid);
    }
  }

  auto r = core::Run(argv, opts);
  if (!r) {
    // A child that could not join the cgroup never ran the program.
    if (r.error().Is(core::kErrJoinCgroup))
      return core::Fail(core::Error::Wrap("move child to split cgroup", r.error()));
    return core::Fail(core::Error::Wrap("start command", r.error()));
  }
  if (!r->Ok()) return core::Fail(core::Error::Wrap("run command in split tunnel", exitError(*r)));
  return {};
}

}  // namespace veltra::tunnel

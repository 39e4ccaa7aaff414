// uninstall: raise itself to root, show the plan and ask, tear the tunnel
// down, remove what belongs to the installation, and hand over to the
// package manager when a package owns the program.

#include "veltra-vpn/uninstall/cmd_uninstall.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "config/owner.h"
#include "core/console.h"
#include "privilege/helper.h"
#include "privilege/invoker.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/restore.h"
#include "uninstall/uninstall.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/input.h"
#include "veltra-vpn/uninstall/options.h"
#include "veltra-vpn/uninstall/teardown.h"
#include "veltra-vpn/uninstall/view.h"

extern char** environ;

namespace veltra::cmd {
namespace {

std::string joinWords(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// Replaces the process image with argv (argv[0] a path, no PATH search) and
// the current environment; returns only with the reason it failed. The
// signal mask is cleared first, so the new program starts with none of our
// signals blocked.
core::Error replaceProcess(const std::vector<std::string>& argv) {
  std::vector<char*> c_argv;
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(c_argv[0], c_argv.data(), environ);
  return core::Error(core::ErrnoText(errno));
}

core::Result<std::string> ownPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::Fail(core::Errorf("readlink /proc/self/exe: {}", core::ErrnoText(ec.value())));
  return p.string();
}

// Returns only when already root; otherwise the process becomes its
// elevated copy, which starts over with the same options, or ends here.
void elevateForUninstall(const Args& args) {
  if (::geteuid() == 0) return;
  const privilege::Helper helper = privilege::Detect();
  if (!helper.Available()) fatal("Uninstalling needs root. {}", core::Error(privilege::kErrNoHelper));
  auto exe = ownPath();
  if (!exe) fatal("Uninstalling needs root, but I could not find my own path: {}", exe.error());
  std::vector<std::string> argv = {*exe};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> wrapped = helper.WrapInteractive(argv);
  ui::Restore();
  const core::Error err = replaceProcess(wrapped);
  fatal("could not raise privileges: {}\nRun: {}veltra-vpn {}", err, helper.Prefix(), joinWords(args));
}

// Whose sign-in and settings belong to this installation: the user who
// raised the command, else the one HOME names.
uninstall::SettingsOwner settingsOwner() {
  const auto host = privilege::CurrentHost();
  const auto inv = privilege::InvokingUser(*host);
  uninstall::SettingsOwner owner;
  if (inv && !inv->Home.empty()) {
    owner.home = inv->Home;
  } else if (const char* home = std::getenv("HOME")) {
    owner.home = home;
  }
  if (inv) owner.name = inv->Username;
  owner.identity = config::Owner(*host).FsIdentity;
  return owner;
}

// False when the user said anything but yes.
bool confirmed(const UninstallOptions& opts) {
  if (opts.yes) return true;
  if (!ui::Current().interactive) fatal("Refusing to uninstall without a confirmation. Re-run with --yes.");
  if (!confirm(ui::Bold("  Uninstall Veltra VPN? [y/N]: "))) {
    core::Outf("\n  {}\n\n", ui::Colored(ui::Muted, "Nothing was changed."));
    return false;
  }
  core::Out("\n");
  return true;
}

}  // namespace

int cmdUninstall(Services& services, const Args& args) {
  auto opts = parseUninstallOptions(args);
  if (!opts) fatal("{}", opts.error());
  if (opts->help) {
    core::Out(uninstallUsageText());
    return 0;
  }
  if (!opts->dry_run) elevateForUninstall(args);

  const uninstall::Plan plan = uninstall::Detect(opts->purge, settingsOwner());
  if (plan.Empty()) {
    core::Outf("\n  {}\n\n", ui::Colored(ui::Success, "Veltra VPN is not installed on this machine."));
    return 0;
  }
  core::Out(uninstallPlanText(plan));
  if (opts->dry_run) {
    core::Outf("  {}\n\n", ui::Colored(ui::Muted, "Dry run — nothing was changed."));
    return 0;
  }
  if (!confirmed(*opts)) return 0;

  // From here the order is fixed and nothing is undone: teardown, the
  // plan, the hand-over.
  teardownBeforeUninstall(services);
  const uninstall::Outcome done = uninstall::Run([](std::string_view line) { core::Err(line); }, plan);
  const std::vector<std::string>& command = done.command;
  // The hand-over happens whatever was left; the warnings above the
  // package manager's output say what it was.
  if (const auto script = uninstall::FinalCommand(command); !script.empty()) {
    core::Outf("  {}\n\n", ui::Colored(ui::Muted, "Handing over to " + plan.Family + "..."));
    ui::Restore();
    const core::Error err = replaceProcess(script);
    fatal("could not hand over to {}: {}\nFinish with: {}", plan.Family, err, joinWords(command));
  }
  if (done.left.empty()) {
    core::Outf("  {}\n\n", ui::Colored(ui::Success, "Veltra VPN has been uninstalled."));
  } else {
    core::Outf("  {}\n\n",
               ui::Colored(ui::Warning, "Veltra VPN was not removed completely: the warnings above say what is left."));
  }
  if (!opts->purge) {
    core::Outf("  {}\n\n", ui::Colored(ui::Muted, "Your sign-in and settings were kept. Remove them with: " +
                                                      privilege::Prefix() + "veltra-vpn uninstall --purge"));
  }
  return done.left.empty() ? 0 : 1;
}

}  // namespace veltra::cmd

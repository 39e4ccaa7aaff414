#include "dispatch.h"

#include <string>

#include "commands.h"
#include "core/console.h"
#include "fatal.h"
#include "handoff.h"
#include "privilege/helper.h"
#include "startup.h"
#include "ui/caps.h"
#include "usage.h"

namespace veltra::cmd {

namespace {

int runSplitWord(const Args& args) {
  if (args.size() >= 2 && args[1] == "run") return cmdSplit(args);
  printMoved("split", movedPane("split"),
             {"`" + privilege::Prefix() + "veltra-vpn split run <cmd>` still launches one outside the tunnel."});
}

int runHelp(const Args&) {
  printUsage();
  return 0;
}

int runVersion(const Args&) {
  printVersion();
  return 0;
}

int runDeleteAccount(const Args&) {
  printDeleteAccount();
  return 1;
}

// The bare command: the app on a terminal, the usage text elsewhere.
[[noreturn]] void runBare() {
  if (ui::Current().interactive) {
    cmdTUI({});
    exitProcess(0);
  }
  printUsage();
  if (hasTokens()) exitProcess(1);
  printFirstRun();
  exitProcess(0);
}

}  // namespace

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {{"app", "tui"}, cmdTUI, "App", "(no command)", "Open the full-screen app (alias: tui)"},
      {{"connect", "up"}, cmdConnect, "Tunnel", "connect [server]", "Connect to VPN (alias: up)"},
      {{"disconnect", "down"},
       cmdDisconnect,
       "Tunnel",
       "disconnect",
       "Tear it down, and clear a kill switch left armed (alias: down)"},
      {{"status"}, cmdStatus, "Tunnel", "status [--watch]", "Show connection status & stats"},
      {{"uninstall"},
       cmdUninstall,
       "This machine",
       "uninstall",
       "Remove Veltra VPN from this machine (--purge also removes your settings)"},
      {{"split"}, runSplitWord, "", "", ""},
      {{"-h", "help", "--help"}, runHelp, "", "", ""},
      {{"-v", "version", "--version"}, runVersion, "", "", ""},
      {{"delete-account"}, runDeleteAccount, "", "", ""},
  };
  return table;
}

const std::vector<MovedCommand>& movedCommands() {
  static const std::vector<MovedCommand> moved = {
      {"login", "Settings > Sign in"},
      {"register", "Settings > Create an account"},
      {"recover", "Settings > Reset a forgotten password"},
      {"logout", "Settings > Sign out"},
      {"phrase", "Settings > Recovery phrase"},
      {"recovery-phrase", "Settings > Recovery phrase"},
      {"2fa", "Settings > two-factor authentication"},
      {"totp", "Settings > two-factor authentication"},
      {"passkeys", "Settings > Passkeys"},
      {"passkey", "Settings > Passkeys"},
      {"devices", "Settings > Devices"},
      {"account", "Settings"},
      {"upgrade", "Settings > Manage Plan"},
      {"config", "Settings"},
      {"split", "Settings > Compatibility settings > Split tunnelling"},
      {"canary", "Settings > About > Warrant canary"},
      {"privacy", "Settings > About > Privacy policy"},
      {"terms", "Settings > About > Terms of service"},
      {"support", "Settings > About > Support"},
      {"servers", "Servers"},
      {"list", "Servers"},
      {"favorites", "Servers, where f marks one"},
      {"recent", "Servers, in the RECENT block at the top"},
      {"ping", "Servers, where the latency column fills in"},
  };
  return moved;
}

std::string_view movedPane(std::string_view word) {
  for (const auto& m : movedCommands()) {
    if (m.word == word) return m.pane;
  }
  return {};
}

void dispatch(const Args& args) {
  if (args.empty()) runBare();
  const std::string& word = args[0];
  for (const auto& c : commandTable()) {
    for (auto w : c.words) {
      if (w != word) continue;
      const int status = c.run(args);
      handoffPause();
      exitProcess(status);
    }
  }
  if (std::string_view pane = movedPane(word); !pane.empty()) printMoved(word, pane, {});
  core::Errf("Unknown command: {}\n\n", word);
  printUsage();
  handoffPause();
  exitProcess(1);
}

}  // namespace veltra::cmd

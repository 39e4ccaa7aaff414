#include "veltra-vpn/command_table.h"

#include "veltra-vpn/cmd_disconnect.h"
#include "veltra-vpn/cmd_split.h"
#include "veltra-vpn/cmd_tui.h"
#include "veltra-vpn/connect/cmd_connect.h"
#include "veltra-vpn/status/cmd_status.h"
#include "veltra-vpn/uninstall/cmd_uninstall.h"
#include "veltra-vpn/usage.h"

namespace veltra::cmd {

namespace {

// The words that only print. help lists this very table, so they are
// handled here rather than in a command of their own.
int cmdHelp(Services&, const Args&) {
  printUsage(commandTable());
  return 0;
}

int cmdVersion(Services&, const Args&) {
  printVersion();
  return 0;
}

// Points to the account page; exit status 1.
int cmdDeleteAccount(Services&, const Args&) {
  printDeleteAccount();
  return 1;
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
      {{"split"}, cmdSplit, "", "", ""},
      {{"-h", "help", "--help"}, cmdHelp, "", "", ""},
      {{"-v", "version", "--version"}, cmdVersion, "", "", ""},
      {{"delete-account"}, cmdDeleteAccount, "", "", ""},
  };
  return table;
}

const Command* findCommand(std::string_view word) {
  for (const auto& c : commandTable()) {
    for (auto w : c.words) {
      if (w == word) return &c;
    }
  }
  return nullptr;
}

}  // namespace veltra::cmd

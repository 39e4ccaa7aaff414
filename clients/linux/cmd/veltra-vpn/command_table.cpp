/*
 * Holds the command rows and finds one by its word. The dispatch looks a word up with findCommand
 * and calls the row's run handler; help goes the other way and hands the whole table to
 * printUsage. A new command therefore needs only a row here, and it shows up in the help text only
 * if that row names a section and a synopsis.
 */
#include "veltra-vpn/command_table.h"

#include "veltra-vpn/cmd_disconnect.h"
#include "veltra-vpn/cmd_split.h"
#include "veltra-vpn/cmd_tui.h"
#include "veltra-vpn/connect/args.h"
#include "veltra-vpn/connect/cmd_connect.h"
#include "veltra-vpn/status/cmd_status.h"
#include "veltra-vpn/uninstall/cmd_uninstall.h"
#include "veltra-vpn/uninstall/options.h"
#include "veltra-vpn/usage.h"

namespace veltra::cmd {

namespace {

// The words that only print. help lists this very table, so they are
// handled here rather than in a command of their own.
int cmdHelp(Services&, const Args&) {
  // Asking for the table here cannot recurse into its construction: the rows only store this
  // function's address, and it runs later.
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
  // Built on the first call and constant from then on, so row pointers stay valid until the
  // process ends. Designators must keep the field order of Command.
  static const std::vector<Command> table = {
      {.words = {"app", "tui"},
       .run = cmdTUI,
       .section = "App",
       .synopsis = "(no command)",
       .description = "Open the full-screen app (alias: tui)",
       .usage = "app"},
      {.words = {"connect", "up"},
       .run = cmdConnect,
       .section = "Tunnel",
       .synopsis = "connect [server]",
       .description = "Connect to VPN (alias: up)",
       .usage = "connect [server]",
       .help = connectUsageText},
      {.words = {"disconnect", "down"},
       .run = cmdDisconnect,
       .section = "Tunnel",
       .synopsis = "disconnect",
       .description = "Tear it down, and clear a kill switch left armed (alias: down)",
       .usage = "disconnect"},
      {.words = {"status"},
       .run = cmdStatus,
       .section = "Tunnel",
       .synopsis = "status [--watch]",
       .description = "Show connection status & stats",
       .usage = "status [--watch|-w]"},
      {.words = {"uninstall"},
       .run = cmdUninstall,
       .section = "This machine",
       .synopsis = "uninstall",
       .description = "Remove Veltra VPN from this machine (--purge also removes your settings)",
       .usage = "uninstall [options]",
       .help = uninstallUsageText},
      {.words = {"split"},
       .run = cmdSplit,
       .description = "Run a program outside the tunnel while connected",
       .usage = "split run <command> [args...]",
       .subword = "run"},
      {.words = {"-h", "help", "--help"}, .run = cmdHelp, .description = "List the commands", .usage = "help"},
      {.words = {"-v", "version", "--version"},
       .run = cmdVersion,
       .description = "Show the version",
       .usage = "version"},
      {.words = {"delete-account"},
       .run = cmdDeleteAccount,
       .description = "Show the account page, where your VPN data is deleted",
       .usage = "delete-account"},
  };
  return table;
}

// Scans rows in table order and returns the first match, so a word repeated in a later row would
// never be reached. "down" passes the app and connect rows, then matches the second word of the
// disconnect row.
const Command* findCommand(std::string_view word) {
  for (const auto& c : commandTable()) {
    for (auto w : c.words) {
      if (w == word) return &c;
    }
  }
  return nullptr;
}

}  // namespace veltra::cmd

#include "veltra-vpn/command_table.h"

#include "veltra-vpn/cmd_disconnect.h"
#include "veltra-vpn/cmd_help.h"
#include "veltra-vpn/cmd_split.h"
#include "veltra-vpn/cmd_tui.h"
#include "veltra-vpn/connect/cmd_connect.h"
#include "veltra-vpn/status/cmd_status.h"
#include "veltra-vpn/uninstall/cmd_uninstall.h"

namespace veltra::cmd {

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

const Command* findCommand(std::string_view word) {
  for (const auto& c : commandTable()) {
    for (auto w : c.words) {
      if (w == word) return &c;
    }
  }
  return nullptr;
}

std::string_view movedPane(std::string_view word) {
  for (const auto& m : movedCommands()) {
    if (m.word == word) return m.pane;
  }
  return {};
}

}  // namespace veltra::cmd

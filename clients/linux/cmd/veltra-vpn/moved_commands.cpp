/*
 * Maps a retired word to its pane by a straight scan of one table, which is built on first use and
 * kept for the life of the process. Rows and results are views of string literals, so a caller may
 * hold a returned pane without copying it. The scan stops at the first match, so a second row for
 * the same word would never be reached.
 */
#include "veltra-vpn/moved_commands.h"

namespace veltra::cmd {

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
  // No row has an empty pane, so an empty view can only mean no match. Letter case counts: "2fa"
  // is found, "2FA" is not.
  return {};
}

}  // namespace veltra::cmd

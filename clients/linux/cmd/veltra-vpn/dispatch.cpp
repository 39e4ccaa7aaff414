#include "veltra-vpn/dispatch.h"

#include <string>
#include <string_view>

#include "config/tokens.h"
#include "core/console.h"
#include "platform/cells/sanitize.h"
#include "ui/caps.h"
#include "veltra-vpn/cmd_tui.h"
#include "veltra-vpn/command_table.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/handoff.h"
#include "veltra-vpn/moved_commands.h"
#include "veltra-vpn/usage.h"

namespace veltra::cmd {

namespace {

// The bare command: the app on a terminal that can draw it, the usage text
// elsewhere; on a terminal that can't (TERM dumb or unset) the usage text
// says so, where a pipe would be the reason.
[[noreturn]] void runBare(Services& services) {
  if (ui::Current().interactive) {
    cmdTUI(services, {});
    exitProcess(0);
  }
  printUsage(commandTable());
  const bool terminal = ui::ProbeTerminal(ui::OriginalStdoutFd()).is_terminal;
  const bool signed_in = config::HasTokens();
  if (!signed_in) printFirstRun(terminal);
  if (terminal) printCannotDraw(ui::ProcessEnv()("TERM"));
  exitProcess(signed_in ? 1 : 0);
}

bool isHelpFlag(std::string_view word) { return word == "-h" || word == "--help"; }

// -h or --help right after the command word, or after the word that is
// part of it ("split run --help"), asks for the command's usage; later on
// the line they are the command's own words ("split run curl --help" is
// curl's).
bool asksForUsage(const Command& c, const Args& args) {
  if (args.size() > 1 && isHelpFlag(args[1])) return true;
  return !c.subword.empty() && args.size() > 2 && args[1] == c.subword && isHelpFlag(args[2]);
}

}  // namespace

void dispatch(Services& services, const Args& args) {
  if (args.empty()) runBare(services);
  const std::string& word = args[0];
  if (const Command* c = findCommand(word)) {
    int status = 0;
    if (asksForUsage(*c, args)) {
      core::Out(commandUsageText(*c));
    } else {
      status = c->run(services, args);
    }
    handoffPause();
    exitProcess(status);
  }
  if (std::string_view pane = movedPane(word); !pane.empty()) printMoved(word, pane, {});
  core::Errf("Unknown command: {}\n\n", platform::cells::Sanitize(word));
  printUsage(commandTable());
  handoffPause();
  exitProcess(1);
}

}  // namespace veltra::cmd

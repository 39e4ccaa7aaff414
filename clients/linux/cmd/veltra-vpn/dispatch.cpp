#include "dispatch.h"

#include <string>

#include "cmd_tui.h"
#include "command_table.h"
#include "config/tokens.h"
#include "core/console.h"
#include "fatal.h"
#include "handoff.h"
#include "platform/cells/sanitize.h"
#include "ui/caps.h"
#include "usage.h"

namespace veltra::cmd {

namespace {

// The bare command: the app on a terminal, the usage text elsewhere.
[[noreturn]] void runBare(Services& services) {
  if (ui::Current().interactive) {
    cmdTUI(services, {});
    exitProcess(0);
  }
  printUsage();
  if (config::HasTokens()) exitProcess(1);
  printFirstRun();
  exitProcess(0);
}

}  // namespace

void dispatch(Services& services, const Args& args) {
  if (args.empty()) runBare(services);
  const std::string& word = args[0];
  if (const Command* c = findCommand(word)) {
    const int status = c->run(services, args);
    handoffPause();
    exitProcess(status);
  }
  if (std::string_view pane = movedPane(word); !pane.empty()) printMoved(word, pane, {});
  core::Errf("Unknown command: {}\n\n", platform::cells::Sanitize(word));
  printUsage();
  handoffPause();
  exitProcess(1);
}

}  // namespace veltra::cmd

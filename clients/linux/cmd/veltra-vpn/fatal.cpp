/*
 * Ends the process at once, skipping static destructors and atexit handlers; a fatal error is
 * reported first.
 */
#include "fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/console.h"
#include "handoff.h"
#include "ui/color.h"
#include "ui/restore.h"

namespace veltra::cmd {

void exitProcess(int status) {
  // _exit flushes no stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  _exit(status);
}

void fatalMessage(std::string_view message) {
  ui::Restore();
  core::TerminalStderr()->Write(ui::Colored(ui::Danger, "Error: ") + std::string(message) + "\n");
  handoffReport("Error: " + std::string(message));
  handoffPause();
  exitProcess(1);
}

}  // namespace veltra::cmd

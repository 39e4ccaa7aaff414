#include "veltra-vpn/common/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/error.h"
#include "platform/cells/sanitize.h"
#include "ui/color.h"
#include "ui/restore.h"
#include "veltra-vpn/common/handoff.h"

namespace veltra::cmd {

namespace {

std::function<void()> g_process_end;

}  // namespace

void setProcessEnd(std::function<void()> end) { g_process_end = std::move(end); }

void exitProcess(int status) {
  if (g_process_end) g_process_end();
  std::fflush(nullptr);
  // Output that never arrived (a full disk, a closed pipe) is a failure,
  // whatever the command thought of its own work.
  if (const int err = core::StdoutWriteError(); err != 0) {
    core::TerminalStderr()->Write(ui::Colored(ui::Danger, "Error: ") +
                                  "write standard output: " + core::ErrnoText(err) + "\n");
    if (status == 0) status = 1;
  }
  _exit(status);
}

void fatalMessage(std::string_view message) {
  ui::Restore();
  // Messages carry paths, arguments and the service's and children's texts.
  const std::string safe = platform::cells::Sanitize(message, platform::cells::Lines::kKeep);
  core::TerminalStderr()->Write(ui::Colored(ui::Danger, "Error: ") + safe + "\n");
  handoffReport("Error: " + safe);
  handoffPause();
  exitProcess(1);
}

}  // namespace veltra::cmd

// veltra-vpn: the command-line client and the launcher of the terminal UI.

#include <string>

#include "core/signals.h"
#include "dispatch.h"
#include "program.h"
#include "startup.h"

int main(int argc, char** argv) {
  // First of all: a switch request (SIGUSR1) or a closed pipe (SIGPIPE)
  // must never kill the process, whatever it is doing.
  veltra::core::InstallSignalHub();
  veltra::cmd::setProgramArgs(veltra::cmd::Args(argv + (argc > 0 ? 1 : 0), argv + argc));
  veltra::cmd::startUp();
  veltra::cmd::dispatch(veltra::cmd::programArgs());
}

// veltra-vpn: the command-line client and the launcher of the terminal UI.

#include "core/openssl.h"
#include "core/signals.h"
#include "veltra-vpn/common/program.h"
#include "veltra-vpn/dispatch.h"
#include "veltra-vpn/startup.h"

int main(int argc, char** argv) {
  // Before anything can touch OpenSSL: its configuration is the system's,
  // whatever the environment says.
  veltra::core::LoadSystemOpenSSLConfig();
  // First of all: a switch request (SIGUSR1) or a closed pipe (SIGPIPE)
  // must never kill the process, whatever it is doing.
  veltra::core::InstallSignalHub();
  const veltra::cmd::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The dispatch ends the process through _exit, so the services are never
  // destroyed under a thread still using them.
  const auto services = veltra::cmd::startUp(args);
  veltra::cmd::dispatch(*services, args);
}

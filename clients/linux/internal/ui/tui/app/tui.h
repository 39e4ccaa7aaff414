// The interactive full-screen terminal UI.
#pragma once

#include <string>

#include "core/error.h"

namespace veltra::api {
class Client;
}
namespace veltra::config {
struct Config;
}

namespace veltra::tui {

// Runs the full-screen program on the alternate screen with the process's
// one API client, the loaded settings (which the UI may change and save)
// and the program's version text; blocks until the user quits. The caller
// removes its own start-up signal guard first, so the UI handles
// interrupts itself.
[[nodiscard]] core::Status Run(api::Client& client, config::Config& config, std::string version);

}  // namespace veltra::tui

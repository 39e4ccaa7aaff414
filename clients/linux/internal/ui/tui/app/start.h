// The model at start. It sets up what the wings own (the split page's and
// the passkeys' inputs, the server scope and sort, the theme), so it lives
// apart from the record (model.h), which holds state only.
//
//   model m = newModel(&client, &cfg, "2.0.0");
#pragma once

#include <string>

#include "ui/tui/state/model.h"

namespace veltra::api {
class Client;
}
namespace veltra::config {
struct Config;
}

namespace veltra::tui {

// The record at start: the five text inputs, the theme of `cfg`, the glyph
// set the terminal can show, scope and sort from the settings, the clock
// and the token check of the system; all else zero.
model newModel(api::Client* client, config::Config* cfg, std::string version);

}  // namespace veltra::tui

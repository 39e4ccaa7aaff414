// The program's own state as the model holds it, which no one piece owns:
// what it was started with, the screen, and the effects the update tests
// fix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "privilege/helper.h"
#include "ui/live/glyphs.h"

namespace veltra::api {
class Client;
}
namespace veltra::config {
struct Config;
}

namespace veltra::tui {

struct pane;

// What the program was started with.
struct runState {
  api::Client* client = nullptr;  // the process's one API client, owned by the caller of Run
  config::Config* cfg = nullptr;  // the user's settings, owned by the caller; changed in place and saved
  std::string version;            // the program's version, shown in the header
  privilege::Helper helper;       // how to run as root; detected once at start
};

// Where the keys go: the header's pane tabs or the pane's content.
enum focus : int { headerFocus = 0, contentFocus = 1 };

// The screen: what the terminal can show and its size, the pane shown,
// where the keys go and the spinner's frame.
struct screenState {
  bool unicode = false;            // the terminal shows Unicode (outlines, glyphs)
  live::Glyphs glyphs;             // Unicode or ASCII symbols
  int width = 0, height = 0;       // from the last window-size message; 0 before the first
  const pane* current = nullptr;   // the pane shown (pane.h); null: the first
  tui::focus focus = headerFocus;  // tabs or content
  int64_t frame = 0;               // ticks since start: the spinner
};

// Effects the update tests fix.
struct fxState {
  std::function<core::SystemTime()> now;  // the clock
  std::function<bool()> hasTokens;        // whether the sealed token file exists
  // Writes the settings (config::SaveMerged: it takes the connect
  // command's recent servers from the file into them first). Use
  // saveSettings (save.h), never config::Save.
  std::function<core::Status(config::Config&)> save;
};

}  // namespace veltra::tui

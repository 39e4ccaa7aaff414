// The terminal UI's one state record. Only the loop thread touches it:
// Init, Update, View and every command constructor run there; commands
// capture copies (the client pointer, ids, a deadline), never the record.
//
//   model m = newModel(&client, &cfg, "2.0.0");   // app/start.h
//   loop::Cmd c = Update(m, tickMsg{now});        // app/update.h
//   std::string screen = View(m);                 // app/frame.h
//
// It holds the state of the wings, the floor's pieces and the hub as
// records, each declared in its owner's state header (state/<wing>.h,
// state/floor.h, state/app.h), and beside them only what no one piece
// owns: what the program was started with, the screen, and the effects
// the update tests fix. A member that does not start all zero is set in
// newModel (app/start.cpp). A pane is a `pane` record (pane.h), an overlay
// an `overlay` record (overlay.h), a message a route (app/update.h), a
// setting a row of the settings table (settings/table.h): each of those
// headers says how to add one, and includes.cmake which folder a new file
// goes in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "privilege/helper.h"
#include "ui/live/glyphs.h"
#include "ui/tui/state/app.h"
#include "ui/tui/state/effects.h"
#include "ui/tui/state/floor.h"
#include "ui/tui/state/flows.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/overlays.h"
#include "ui/tui/state/servers.h"
#include "ui/tui/state/settings.h"

namespace veltra::api {
class Client;
}
namespace veltra::config {
struct Config;
}

namespace veltra::tui {

namespace loop = platform::loop;
namespace input = platform::input;
using core::SystemTime;

struct pane;

// Where the keys go: the header's pane tabs or the pane's content.
enum focus : int { headerFocus = 0, contentFocus = 1 };

struct model {
  // What the program was started with.
  api::Client* client = nullptr;  // the process's one API client, owned by the caller of Run
  config::Config* cfg = nullptr;  // the user's settings, owned by the caller; changed in place and saved
  std::string version;            // the program's version, shown in the header
  privilege::Helper helper;       // how to run as root; detected once at start

  // The screen and the run.
  bool unicode = false;            // the terminal shows Unicode (outlines, glyphs)
  live::Glyphs glyphs;             // Unicode or ASCII symbols
  int width = 0, height = 0;       // from the last window-size message; 0 before the first
  const pane* current = nullptr;   // the pane shown (pane.h); null: the first
  tui::focus focus = headerFocus;  // tabs or content
  int64_t frame = 0;               // ticks since start: the spinner
  bool quitting = false;           // quit once the tear-down ends

  // The floor's pieces.
  accountState account;
  questionState question;  // the yes/no question
  versionCheckState versionCheck;
  noticeState notice;  // the notice line and the follow-ups waiting for it

  // The wings.
  tunnelState tunnel;      // the tunnel as sampled every tick
  whoState who;            // the public address
  busyState busy;          // the privileged action in progress
  serverListState list;    // the Servers pane's list
  formState form;          // the open form
  overlaysState overlays;  // the panel, the passkeys and the devices
  settingsState settings;  // the Settings pane's page, cursor, editor and choices, its split-tunnel page and the canary

  // The hub's.
  paletteState palette;
  shownState shown;  // the help screen and the session log

  // Effects the update tests fix.
  std::function<SystemTime()> now;  // the clock
  std::function<bool()> hasTokens;  // whether the sealed token file exists
  // Writes the settings (config::SaveMerged: it takes the connect
  // command's recent servers from the file into them first). Use
  // saveSettings (save.h), never config::Save.
  std::function<core::Status(config::Config&)> save;
};

}  // namespace veltra::tui

// The terminal UI's one state record. Only the loop thread touches it:
// Init, Update, View and every command constructor run there; commands
// capture copies (the client pointer, ids, a deadline), never the record.
//
//   model m = newModel(&client, &cfg, "2.0.0");   // app/start.h
//   loop::Cmd c = Update(m, tickMsg{now});        // app/update.h
//   std::string screen = View(m);                 // app/frame.h
//
// It holds only records, each declared in its owner's state header: the
// state of the wings (state/<wing>.h), the floor's pieces (state/floor.h)
// and the hub (state/app.h), and in state/program.h what no one piece
// owns: what the program was started with (run), the screen (screen) and
// the effects the update tests fix (fx). A member that does not start all
// zero is set in newModel (app/start.cpp). A pane is a `pane` record
// (pane.h), an overlay an `overlay` record (overlay.h), a message a route
// (app/update.h), a setting a row of the settings table
// (settings/table.h): each of those headers says how to add one, and
// includes.cmake which folder a new file goes in.
#pragma once

#include "core/text.h"
#include "ui/tui/state/app.h"
#include "ui/tui/state/effects.h"
#include "ui/tui/state/floor.h"
#include "ui/tui/state/flows.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/overlays.h"
#include "ui/tui/state/program.h"
#include "ui/tui/state/servers.h"
#include "ui/tui/state/settings.h"

namespace veltra::tui {

namespace loop = platform::loop;
namespace input = platform::input;
using core::SystemTime;

struct model {
  // What no one piece owns.
  runState run;        // what the program was started with
  screenState screen;  // the terminal, the pane shown and the focus
  fxState fx;          // the effects the update tests fix

  // The floor's pieces.
  accountState account;
  questionState question;  // the yes/no question
  versionCheckState versionCheck;
  noticeState notice;  // the notice line and the follow-ups waiting for it

  // The wings.
  tunnelState tunnel;      // the tunnel as sampled every tick
  whoState who;            // the public address
  busyState busy;          // the privileged action in progress and a quit waiting for it
  serverListState list;    // the Servers pane's list
  formState form;          // the open form
  overlaysState overlays;  // the panel, the passkeys and the devices
  settingsState settings;  // the Settings pane's page, cursor, editor and choices, its split-tunnel page and the canary

  // The hub's.
  paletteState palette;
  shownState shown;  // the help screen and the session log
};

}  // namespace veltra::tui

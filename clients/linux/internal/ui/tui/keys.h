// Key dispatch: every key message goes to handleKey, which hands it to the
// one handler that owns it. The order, first match wins:
//   ctrl+c; an open question; the setting's choice list; its text editor;
//   a form; the split-tunnel search input; the split-tunnel page; the
//   palette; the server filter; an overlay panel; the passkeys and devices
//   overlays (Settings only); the server detail (Servers only); the global
//   keys; the header; the current pane.
// Nothing falls through from an overlay or input handler to the global
// keys, so a handler below sees only the keys that reach it.
//
// Each pane, overlay and input declares its own handler in its own header
// (servers/keys.h, settings/pane.h, overlays/panel.h, confirm.h, ...);
// keys.cpp walks them in that order.
#pragma once

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

loop::Cmd handleKey(model& m, const loop::Key& key);

// Shows pane `p` taken modulo the pane count (one past Settings is Home);
// on a pane without content the focus goes to the header. Selecting
// Settings re-checks the canary (recheckCanary), every time.
loop::Cmd selectPane(model& m, int p);
// selectPane, then the focus into the pane's content when it has any.
loop::Cmd enterPane(model& m, int p);

// The header row's keys: "j", "down", "enter" move into the pane, "k",
// "up" do nothing, every other key goes to the current pane's handler.
loop::Cmd handleTabsKey(model& m, const loop::Key& key);

}  // namespace veltra::tui

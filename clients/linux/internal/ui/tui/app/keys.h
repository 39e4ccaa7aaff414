// Key dispatch: every key message goes to handleKey, which hands it to the
// one handler that owns it. The order, first match wins: ctrl+c; the
// first overlay of the overlay order that takes keys (overlay_order.cpp:
// the question, the inputs, forms, the split-tunnel page, the panels, the
// passkeys and devices on Settings, the server detail on Servers); the
// global keys; the header; the current pane.
// Nothing falls through from an overlay or input handler to the global
// keys, so a handler below sees only the keys that reach it.
//
// Each pane declares its own handler in its own header (servers/keys.h,
// settings/pane.h); each overlay its `overlay` record (overlay.h).
#pragma once

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

loop::Cmd handleKey(model& m, const loop::Key& key);

// The global keys: they act wherever the focus is, so no pane sees them.
// The panes' digits are their records' own (pane.h, paneDigits of
// app/panes.h).
inline constexpr binding kPaneArrows{.keys = {"left", "right"}, .shown = "\u2190\u2192", .help = "pane"};
inline constexpr binding kPaneTab{.keys = {"tab", "shift+tab"}, .help = "pane"};
inline constexpr binding kOpenPalette{.keys = {":"}, .help = "command"};
inline constexpr binding kToggleHelp{.keys = {"?"}, .help = "help"};
inline constexpr binding kToggleLog{.keys = {"L"}};
inline constexpr binding kConnect{.keys = {"c"}, .help = "connect"};
inline constexpr binding kDisconnect{.keys = {"d"}, .help = "disconnect"};
inline constexpr binding kSignIn{.keys = {"l"}};
inline constexpr binding kRefresh{.keys = {"r"}};
inline constexpr binding kQuit{.keys = {"q"}, .help = "quit"};
// Closes the help screen and the log, else the compatibility page, else
// moves the focus to the header.
inline constexpr binding kToHeader{.keys = {"esc"}, .help = "header"};

// The header row's own keys; "into" is followed by the pane's name.
inline constexpr binding kHeaderDown{.keys = {"j", "down"}, .shown = "\u2193", .help = "into"};
inline constexpr binding kHeaderEnter{.keys = {"enter"}};
inline constexpr binding kHeaderUp{.keys = {"k", "up"}};  // consumed: nothing above the header

// The header row's keys: "j", "down", "enter" move into the pane, "k",
// "up" do nothing, every other key goes to the current pane's handler.
loop::Cmd handleTabsKey(model& m, const loop::Key& key);

}  // namespace veltra::tui

// The split-tunnel page: the applications that bypass the VPN (the
// settings' split_tunnel_apps), edited in place, saved at once and pushed
// to the account. An overlay over whatever pane is current; the add mode
// searches the application index, loaded once in the background.
//
//   return openSplit(m);                  // starts the index load
//   return addSplitApp(m, "firefox");     // the palette's ":split add firefox"
//   return removeSplitApp(m, "firefox");  // ":split remove firefox"
//
// Add and remove save the settings and answer with a notice (and the
// account push) as one command; they never run anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/apps.h"
#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/state/settings.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The hits shown under the add input.
inline constexpr int kSplitHits = 8;

// The page's state at start: closed, the search input's prompt,
// placeholder and limit set.
splitState newSplitState();

// Opens the page at its first entry and starts loading the index.
loop::Cmd openSplit(model& m);
// The page's keys: "a" the add mode, "x" removes the entry under the
// cursor, "enter" tells how to run it, moves (cursor.h), "esc" closes.
inline constexpr binding kSplitAdd{.keys = {"a", "+"}, .help = "add"};
inline constexpr binding kSplitRemove{.keys = {"x", "delete", "backspace"}, .help = "remove"};
inline constexpr binding kSplitRun{.keys = {" ", "enter"}, .shown = "enter", .help = "how to run"};
inline constexpr binding kSplitBack{.keys = {"q", "esc", "left"}, .shown = "esc", .help = "back"};
loop::Cmd handleSplitKey(model& m, const loop::Key& key);
// The page's footer hints: add, remove, how to run, back.
std::vector<std::string> splitHints(const model& m);
// The add mode's search input: up and down pick a hit, "enter" adds the
// picked hit (or the typed text), "esc" leaves; other keys edit and search
// (letters are typed, so "j" and "k" do not move).
inline constexpr binding kSplitTyping{.shown = "type", .help = "to search"};
inline constexpr binding kSplitPick{.keys = {"up", "down"}, .shown = "\u2191\u2193", .help = "pick"};
inline constexpr binding kSplitPickAdd{.keys = {"enter"}, .help = "add"};
inline constexpr binding kSplitSearchCancel{.keys = {"esc"}, .help = "cancel"};
loop::Cmd handleSplitInput(model& m, const loop::Key& key);

// The application index, as loaded by loadApps.
struct appsMsg {
  std::vector<apps::Entry> entries;
};

// Builds the index on a worker; answers appsMsg with its entries cleaned
// for the screen (indexedApps of the process's environment).
loop::Cmd loadApps();
appsMsg indexedApps(const apps::Environment& env);
// Stores the index and searches it for what was typed meanwhile.
loop::Cmd onApps(model& m, const appsMsg& msg);

// Validates and appends one application: an error notice for text the
// split tunnel cannot start, an info notice for a duplicate, else saved,
// pushed and the launch hint. Empty text does nothing.
loop::Cmd addSplitApp(model& m, std::string_view app);
// Drops every entry equal to `app`: an info notice and nothing saved or
// pushed when there is none. Empty text does nothing.
loop::Cmd removeSplitApp(model& m, std::string_view app);
// Saves the list; the notice (with the reconnect advice while connected)
// and the account push of the whole list, or the save's error alone.
loop::Cmd saveSplitApps(model& m, std::string text);
// The command line that starts `app` outside the tunnel, while the bypass
// is up; else the advice to connect first.
loop::Cmd splitRunHint(model& m, std::string_view app);

// The search hits for the typed text; the picked hit kept when it still exists.
void searchApps(model& m);
// The status file says split tunnelling is on and the link is up.
bool splitActive(const model& m);
// The list entry under the cursor; empty when there is none.
std::string selectedSplitApp(const model& m);
void clampSplitCursor(model& m);
// The elevation prefix ("sudo ", empty as root or without a helper), then
// "veltra-vpn split run " and the application.
std::string splitRunCommand(const model& m, std::string_view app);

}  // namespace veltra::tui

// The keys of the Servers pane: its list, the server detail card and the
// filter input (the key dispatch, app/keys.h, hands each its keys). The list's
// cursor moves are clamped to the derived list after every move; the card
// follows the cursor and takes every key while it is open, so "q" closes
// it.
//
//   return handleServersKey(m, k);   // "enter" connects to the row under the cursor
#pragma once

#include <string>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

// The list's keys beyond its moves (kListUp and the others of cursor.h);
// "f" and "p" work in the detail card too.
inline constexpr binding kServerConnect{.keys = {"enter"}, .help = "connect"};
inline constexpr binding kServerInfo{.keys = {"i"}, .help = "info"};
inline constexpr binding kServerFilter{.keys = {"/"}, .help = "filter"};
inline constexpr binding kServerFav{.keys = {"f"}, .help = "fav"};
inline constexpr binding kServerScope{.keys = {"F"}, .help = "scope"};
inline constexpr binding kServerSort{.keys = {"o"}, .help = "sort"};
inline constexpr binding kServerPing{.keys = {"p"}, .help = "ping"};
// The detail card's own.
inline constexpr binding kDetailConnect{.keys = {"c", "enter"}, .help = "connect"};
inline constexpr binding kDetailBack{.keys = {"i", "q", "esc"}, .shown = "esc", .help = "back"};
// The filter input's.
inline constexpr binding kFilterApply{.keys = {"enter"}, .help = "apply"};
inline constexpr binding kFilterClear{.keys = {"esc"}, .help = "clear"};

// The list: moves, "i" the detail, "o" sort, "F" scope, "/" the filter,
// "f" favourite, "enter" connect, "p" a latency sweep.
loop::Cmd handleServersKey(model& m, const loop::Key& key);
// The detail card, while it is open.
loop::Cmd handleDetailKey(model& m, const loop::Key& key);
// The card's footer hints: connect, favourite, ping, back.
std::vector<std::string> detailHints(const model& m);
// The server filter input: "esc" clears it, "enter" keeps it, any other
// key edits it and puts the list cursor on the first row.
loop::Cmd handleFilterKey(model& m, const loop::Key& key);

// The filter input as a row of the overlay order (overlay.h): its keys, the
// input line under the body and its footer.
extern const overlay filterOverlay;

}  // namespace veltra::tui

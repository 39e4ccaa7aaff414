// The keys of the Servers pane: its list, the server detail card and the
// filter input (the key dispatch, keys.h, hands each its keys). The list's
// cursor moves are clamped to the derived list after every move; the card
// follows the cursor and takes every key while it is open, so "q" closes
// it.
//
//   return handleServersKey(m, k);   // "enter" connects to the row under the cursor
#pragma once

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The list: moves, "i" the detail, "o" sort, "F" scope, "/" the filter,
// "f" favourite, "enter" connect, "p" a latency sweep.
loop::Cmd handleServersKey(model& m, const loop::Key& key);
// The detail card, while it is open.
loop::Cmd handleDetailKey(model& m, const loop::Key& key);
// The server filter input: "esc" clears it, "enter" keeps it, any other
// key edits it and puts the list cursor on the first row.
loop::Cmd handleFilterKey(model& m, const loop::Key& key);

}  // namespace veltra::tui

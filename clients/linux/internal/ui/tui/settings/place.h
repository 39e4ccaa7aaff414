// Where a row of the Settings pane stands: the block of a page it belongs
// to and its rank there. The value rows (table.h) and the action rows
// (action_rows.h) each carry their place, and a block lists the rows of
// both tables that name it, by rank (blockKeys, table.h). A page's order is
// its own: it need not follow either table's order.
#pragma once

#include <cstddef>

namespace veltra::tui {

// The blocks of the two pages: the main page's App and About blocks (below
// the account rows), the compatibility page's Connection and Privacy
// sections. Every row has a block; `none` is only the unset default.
enum class settingsBlock : int { none = 0, app, about, connection, privacy };
inline constexpr size_t kSettingsBlocks = static_cast<size_t>(settingsBlock::privacy) + 1;

struct pagePlace {
  settingsBlock block = settingsBlock::none;
  int rank = 0;  // the row's line in its block, counted from 1
};

}  // namespace veltra::tui

// One step of a list's cursor: the keys that move it, what each does to
// the index, and the hint the pane footers and panels show for them.
//
//   if (auto st = stepCursor(k.String(), m.list.cursor, n, serverRows(m), {.edges = true, .pages = true})) {
//     if (st->atTop) m.screen.focus = headerFocus;  // "up" on the first row
//     else m.list.cursor = st->to;
//   }
//
// The step clamps nothing it did not move, so a cursor left past the end
// of a list that shrank moves by one from where it is: a list that keeps
// its cursor in range clamps before the step (clampIndex) or after it, as
// its own rule says.
#pragma once

#include <optional>
#include <string_view>

#include "ui/tui/kit/binding.h"

namespace veltra::tui {

inline constexpr binding kListUp{.keys = {"k", "up"}};
inline constexpr binding kListDown{.keys = {"j", "down"}};
// The one hint for both.
inline constexpr binding kListMove{.keys = {"k", "up", "j", "down"}, .shown = "\u2191\u2193", .help = "move"};
inline constexpr binding kListTop{.keys = {"g", "home"}};
inline constexpr binding kListBottom{.keys = {"G", "end"}};
inline constexpr binding kListPageUp{.keys = {"pgup"}};
inline constexpr binding kListPageDown{.keys = {"pgdown"}};

// The keys a list answers beyond up and down.
struct listKeys {
  bool edges = false;  // home/end (g/G)
  bool pages = false;  // pgup/pgdown
};

struct cursorStep {
  int to;      // the new index
  bool atTop;  // "up" with the cursor on (or above) the first row; `to` is unchanged
};

// The cursor after `key` over n rows with `page` rows shown; nullopt for a
// key the list does not answer. Up: c - 1 while c > 0; down: c + 1 while
// c < n - 1; top 0; bottom max(0, n - 1); pages c ∓ page.
std::optional<cursorStep> stepCursor(std::string_view key, int c, int n, int page = 0, listKeys k = {});
// `c` into 0..n-1; 0 for an empty list.
int clampIndex(int c, int n);

}  // namespace veltra::tui

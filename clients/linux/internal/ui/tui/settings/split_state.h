// The split-tunnel page's state as the model holds it; the page itself is
// split_page.h.
#pragma once

#include <vector>

#include "apps/apps.h"
#include "platform/input/text_input.h"
#include "ui/tui/scroller.h"

namespace veltra::tui {

namespace input = platform::input;

struct splitState {
  bool open = false;
  int cursor = 0;
  bool adding = false;  // the search input takes the keys
  input::TextInput input;
  scroller scroll;
  bool loading = false;              // the application index is being loaded
  std::vector<apps::Entry> index;    // the application index, empty until loaded
  std::vector<apps::Entry> results;  // the search hits, at most kSplitHits
  int pick = 0;                      // the picked hit
};

}  // namespace veltra::tui

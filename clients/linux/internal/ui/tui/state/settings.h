// The Settings wing's state as the model holds it, one record: the pane's
// own (the pane itself is settings/pane.h), with the split-tunnel page's
// (settings/split_page.h) and the warrant canary the pane shows.
#pragma once

#include <optional>
#include <vector>

#include "apps/apps.h"
#include "core/text.h"
#include "crypto/canary.h"
#include "platform/input/text_input.h"
#include "ui/tui/kit/scroller.h"

namespace veltra::tui {

namespace input = platform::input;
using core::SystemTime;

// The split-tunnel page.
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

// The warrant canary.
struct canaryState {
  std::optional<crypto::WarrantCanary> last;  // the last one fetched
  crypto::CanaryResult result;
  bool loaded = false;  // at least one answer arrived
  bool loading = false;
};

// The Settings pane's state: the page shown, the cursor, the choice list
// and the editor of the row under it, the split-tunnel page and the canary.
struct settingsState {
  bool compatOpen = false;  // the compatibility page replaces the main list
  int compatReturn = 0;     // the main list's cursor to restore
  int cursor = 0;           // among the selectable lines
  bool editing = false;     // the row's text editor is open
  input::TextInput editor;
  bool choosing = false;  // the row's choice list is open
  int choiceCursor = 0;
  scroller scroll;
  bool dirty = false;    // a tunnel setting changed while connected
  SystemTime dirtyAt{};  // when
  splitState split;      // the split-tunnel page
  canaryState canary;    // the warrant canary its About row shows
};

}  // namespace veltra::tui

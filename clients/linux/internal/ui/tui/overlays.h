// The state records of the overlays, as far as the frame, the key dispatch
// and closeOverlays need them. Each belongs to the file of its overlay; the
// file that builds an overlay adds its own fields to its record here, or
// moves the record into its own header and includes that from model.h.
#pragma once

#include <string>
#include <vector>

#include "apps/apps.h"
#include "platform/input/text_input.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/scroller.h"

namespace veltra::tui {

namespace input = platform::input;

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
splitState newSplitState();

// The passkeys overlay.
struct passkeyState {
  bool open = false;
  int cursor = 0;
  bool renaming = false;
  input::TextInput input;
  std::string working;
  scroller scroll;
};
passkeyState newPasskeyState();

// The devices overlay.
struct deviceState {
  bool open = false;
  int cursor = 0;
  std::string working;
  scroller scroll;
};

// The overlay panel: 0 none, 1 support, 2 plan.
enum panelKind : int { noPanel = 0, supportPanel = 1, planPanel = 2 };

struct panelState {
  panelKind kind = noPanel;
  int cursor = 0;  // among the selectable rows
  std::string working;
  std::string byHand;  // an address the browser did not open, shown whole for the user to copy
  scroller scroll;
};

// Closes the panel: no kind, cursor, working text and address reset.
void closePanel(panelState& p);

}  // namespace veltra::tui

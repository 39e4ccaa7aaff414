// What a panel shows: a title, a caption, its rows (some runnable) and its
// footer hints. Each panel builds one from the model whenever it is drawn,
// so a panel's content is never stored (panel.h, plan.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/loop/cmd.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// One line of a panel. A row with an action can be selected; one with no
// label, no value and no action is a blank line.
struct panelRow {
  std::string label;  // left column; empty for a full-width row
  std::string value;  // may carry styles
  std::string note;   // after the value, dim
  std::function<loop::Cmd(model&)> run;
};

// A panel's keys beyond up and down over its runnable rows (cursor.h):
// run the row under the cursor, and close. A panel may show the run key
// with a word of its own ("choose").
inline constexpr binding kPanelRun{.keys = {" ", "enter", "right"}, .shown = "enter", .help = "open"};
inline constexpr binding kPanelBack{.keys = {"q", "esc", "left", "backspace"}, .shown = "esc", .help = "back"};

struct infoPanel {
  std::string title;
  std::string caption;  // omitted when empty
  std::vector<panelRow> rows;
  std::vector<std::string> hints;  // each made with hint()
};

}  // namespace veltra::tui

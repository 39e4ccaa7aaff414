// Stand-ins for the help screen and the command palette. Each definition
// here goes when the file that owns it lands.
#include <string>

#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/theme.h"
#include "ui/tui/views.h"

namespace veltra::tui {

std::string viewHelp(model&) {
  std::string out;
  for (const auto& l : heading("Help", "", "")) out += l + "\n";
  return out;
}

loop::Cmd handlePaletteKey(model& m, const loop::Key& k) {
  if (k.String() == "esc" || k.String() == "enter") m.paletteOpen = false;
  return {};
}

}  // namespace veltra::tui

/*
 * Builds the bottom line of the screen from the model. An overlay that owns the footer supplies
 * its hints or a dimmed plain text; otherwise the line joins the shown pane's hints on the left
 * with the general keys on the right.
 */
#include "ui/tui/app/footer.h"

#include <string>
#include <vector>

#include "ui/tui/app/keys.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/pane.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

using Hints = std::vector<std::string>;

Hints leftHints(const model& m) {
  const pane& p = shownPane(m);
  if (m.screen.focus == headerFocus) {
    Hints h = hints({&kConnect, &kDisconnect, &kPaneArrows});
    if (navigable(p)) h.push_back(hint(kHeaderDown, std::string(kHeaderDown.help) + " " + std::string(p.name)));
    return h;
  }
  Hints h = p.hints != nullptr ? p.hints(m) : Hints{};
  for (auto& k : hints({&kListMove, &kPaneTab, &kToHeader})) h.push_back(std::move(k));
  return h;
}

std::string paneFooter(const model& m) {
  // The right group is measured first, so the left one gives way. At width 56 the right takes 27
  // cells and leaves 27 for the left after the two-cell margin; connect and disconnect use 24, the
  // pane arrows no longer fit, and the gap is 5.
  const std::string right = hintLine(m.screen.width, hints({&kToggleHelp, &kOpenPalette, &kQuit}));
  const int rightW = visibleWidth(right);
  const std::string left = hintLine(m.screen.width - rightW - 2, leftHints(m));
  const int gap = std::max(0, m.screen.width - visibleWidth(left) - rightW);
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

}  // namespace

std::string viewFooter(const model& m) {
  if (const overlay* o = footerOwner(m)) {
    if (o->hints != nullptr) return hintLine(m.screen.width, o->hints(m));
    return truncate(dimStyle.Render(o->plain(m)), m.screen.width);
  }
  return paneFooter(m);
}

}  // namespace veltra::tui

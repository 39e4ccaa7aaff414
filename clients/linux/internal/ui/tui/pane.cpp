/*
 * Finds panes by walking paneOrder and compares them by address, so a copied record would match
 * nothing; while no pane is current the first one counts as shown, and the order must not be
 * empty.
 */
#include "ui/tui/pane.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

const pane& shownPane(const model& m) { return m.screen.current != nullptr ? *m.screen.current : *paneOrder().front(); }

bool showing(const model& m, const pane& p) { return &shownPane(m) == &p; }

int paneIndex(const pane& p) {
  const auto order = paneOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == &p) return static_cast<int>(i);
  }
  // A record outside the order gets the first tab's index.
  return 0;
}

const pane* paneForKey(std::string_view key) {
  for (const pane* p : paneOrder()) {
    if (p->digits.answers(key)) return p;
  }
  return nullptr;
}

}  // namespace veltra::tui

/*
 * Picks the line of key hints at the foot of the screen. viewFooter walks kFooters from the top
 * and draws the first row whose test holds, so the row order decides which mode is described when
 * several are active. When no row applies, paneFooter puts the hints for the header or current
 * pane on the left and the general keys on the right.
 */
#include "ui/tui/footer.h"

#include <string>
#include <vector>

#include "ui/tui/binding.h"
#include "ui/tui/confirm.h"
#include "ui/tui/cursor.h"
#include "ui/tui/flows/form_view.h"
#include "ui/tui/keys.h"
#include "ui/tui/layout.h"
#include "ui/tui/model.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/palette.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/status.h"
#include "ui/tui/theme.h"

namespace veltra::tui {

namespace {

using Hints = std::vector<std::string>;

// A row with hints set ignores its text. The text is built once at start-up, so it suits only
// hints that do not depend on the model.
struct FooterRow {
  bool (*applies)(const model&);
  std::string text;              // shown as it stands in dimStyle, or
  Hints (*hints)(const model&);  // key hints laid out at the full width
};

// Narrow states stand above the wider ones they occur in: split.adding before split.open,
// pk.renaming before pk.open. Swapped, the wider row would match first and the hints for typing
// would not show.
const FooterRow kFooters[] = {
    {[](const model& m) { return !m.confirm.empty(); }, plainHints({&kConfirmYes, &kConfirmNo}), nullptr},
    {[](const model& m) { return m.paletteOpen; }, plainHints({&kPaletteRun, &kPaletteCancel, &kPaletteComplete}),
     nullptr},
    {[](const model& m) { return m.filtering; }, plainHints({&kFilterApply, &kFilterClear}), nullptr},
    {[](const model& m) { return m.editing; }, plainHints({&kEditorSave, &kEditorCancel}), nullptr},
    {[](const model& m) { return m.choosing; }, plainHints({&kChoicePick, &kChoiceChoose, &kChoiceCancel}), nullptr},
    {[](const model& m) { return m.split.open && m.split.adding; },
     plainHints({&kSplitTyping, &kSplitPick, &kSplitPickAdd, &kSplitSearchCancel}), nullptr},
    {[](const model& m) { return m.split.open; }, "", splitHints},
    {[](const model& m) { return m.pk.renaming; }, plainHints({&kRenameSave, &kRenameCancel}), nullptr},
    {[](const model& m) { return m.form.open; }, "", formHints},
    {[](const model& m) { return panelOpen(m); }, "", panelHints},
    {[](const model& m) { return m.pk.open; }, "", passkeyHints},
    {[](const model& m) { return m.dev.open; }, "", deviceHints},
    {[](const model& m) { return m.detail && m.current == serversPane; }, "", detailHints},
};

Hints leftHints(const model& m) {
  if (m.focus == headerFocus) {
    Hints h = hints({&kConnect, &kDisconnect, &kPaneArrows});
    if (navigable(m.current)) {
      // The current pane indexes paneNames here, so a pane that can be entered needs a name at its
      // own position.
      h.push_back(hint(kHeaderDown,
                       std::string(kHeaderDown.help) + " " + std::string(paneNames[static_cast<size_t>(m.current)])));
    }
    return h;
  }
  Hints h;
  if (m.current == serversPane) {
    h = hints({&kServerConnect, &kServerInfo, &kServerFilter, &kServerFav, &kServerScope, &kServerSort});
  } else if (m.current == settingsPane) {
    h = hints({&kSettingsRun});
  }
  for (auto& k : hints({&kListMove, &kPaneTab, &kToHeader})) h.push_back(std::move(k));
  return h;
}

std::string paneFooter(const model& m) {
  const std::string right = hintLine(m.width, hints({&kToggleHelp, &kOpenPalette, &kQuit}));
  const int rightW = visibleWidth(right);
  // The right side is measured first and the left gets what remains less two cells. At width 80
  // with 30 cells on the right, the left is laid out in 48; if it uses 40, the gap is 10.
  const std::string left = hintLine(m.width - rightW - 2, leftHints(m));
  // Held at zero or more, since a negative gap cast to size_t would ask for an enormous string.
  const int gap = std::max(0, m.width - visibleWidth(left) - rightW);
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

}  // namespace

std::string viewFooter(const model& m) {
  for (const FooterRow& r : kFooters) {
    if (!r.applies(m)) continue;
    if (r.hints != nullptr) return hintLine(m.width, r.hints(m));
    return truncate(dimStyle.Render(r.text), m.width);
  }
  return paneFooter(m);
}

}  // namespace veltra::tui

#include "ui/tui/app/help.h"
#include "ui/tui/app/palette.h"
#include "ui/tui/confirm.h"
#include "ui/tui/flows/form_view.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/servers/detail.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_view.h"
#include "ui/tui/settings/view.h"

namespace veltra::tui {

// The one order of the overlays, innermost first: the first row that takes
// the keys gets them. The body and the footer walk the same rows; where
// either puts a row before an earlier one, the earlier row yields to it:
//   - the split-tunnel page (open over any pane) shows its body only when
//     no panel, no passkeys or devices overlay (on Settings) and no server
//     detail (on Servers) is in front;
//   - the footer puts the palette's and the filter's before every other
//     row's but the question's, the editor's before the choice list's, the
//     split-tunnel page's and a passkey rename's before a form's, and the
//     rename's before a panel's.
// Some of these states no key reaches (a form closes the palette, the
// filter and the editor when it opens); they keep a fixed answer all the
// same, so a model put together by hand draws what it always drew.
std::span<const overlayRow> overlayOrder() {
  static const overlayRow rows[] = {
      {&confirmOverlay},
      {&helpOverlay},
      {&choiceOverlay, {}, {&editorOverlay, &paletteOverlay, &filterOverlay}},
      {&editorOverlay, {}, {&paletteOverlay, &filterOverlay}},
      {&formOverlay, {}, {&splitOverlay, &paletteOverlay, &filterOverlay, &passkeyRenameOverlay}},
      {&splitSearchOverlay, {}, {&paletteOverlay, &filterOverlay}},
      {&splitOverlay,
       {&panelOverlay, &passkeysOverlay, &devicesOverlay, &detailOverlay},
       {&paletteOverlay, &filterOverlay}},
      {&paletteOverlay},
      {&filterOverlay},
      {&panelOverlay, {}, {&passkeyRenameOverlay}},
      {.o = &passkeyRenameOverlay, .on = &settingsPane},
      {.o = &passkeysOverlay, .on = &settingsPane},
      {.o = &devicesOverlay, .on = &settingsPane},
      {.o = &detailOverlay, .on = &serversPane},
  };
  return rows;
}

}  // namespace veltra::tui

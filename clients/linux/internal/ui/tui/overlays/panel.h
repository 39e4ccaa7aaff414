// Overlay panels: small read-mostly pages that replace the body (the
// support panel, the plan panel), built afresh from the model whenever the
// keys, the body or the footer need them.
//
//   openPanel(m, supportPanel);                   // the other overlays close
//   infoPanel p = panelContent(m);                 // rows, some of them runnable
//
// The panel's state (kind, cursor among the runnable rows, the text of work
// in progress, the address left to open by hand) is panelState in
// state/overlays.h; the content is never stored, so an open panel follows the
// account, billing and version data as they change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/overlays/info_panel.h"
#include "ui/tui/state/overlays.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

// Opens the panel of `kind` (passkeys, devices and the split page close).
void openPanel(model& m, panelKind kind);
// Up and down over the runnable rows, "enter" runs one (refused while work
// is in progress), "esc" closes.
loop::Cmd handlePanelKey(model& m, const loop::Key& key);
// The body: the heading, the rows with the cursor row highlighted, the work
// in progress and the address left to open by hand.
std::string viewPanel(model& m);
// The open panel's hints.
std::vector<std::string> panelHints(const model& m);

// The open panel's content: support, plan, or an empty panel.
infoPanel panelContent(const model& m);
// Indexes of the rows with an action, in row order.
std::vector<int> actionRows(const infoPanel& p);
// One rendered row: the label row or two blanks and the value, then the
// note; runnable rows through rowRender.
std::string panelRowRender(const model& m, const panelRow& r, bool selected);

// The support panel: version, platform, the mailbox and the support site.
infoPanel supportInfo(const model& m);

// `text` in pieces of at most `width` cells each (a wide character is
// never split); one empty piece for empty text.
std::vector<std::string> wrapCells(std::string_view text, int width);

// The open panel as a row of the overlay order (overlay.h).
extern const overlay panelOverlay;

}  // namespace veltra::tui

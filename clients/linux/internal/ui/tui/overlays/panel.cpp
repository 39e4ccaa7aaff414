/*
 * Runs the overlay panel: panelContent builds the rows for the current kind anew for each key and
 * each draw, and the rest works on that copy. The cursor counts only rows that have an action, so
 * both handlePanelKey and viewPanel go through actionRows to reach a real row index. What lasts
 * between draws is the panel state in the model: kind, cursor, working text, the address to open
 * by hand and the scroll position. Because the rows are short-lived, their actions must capture
 * what they need by value.
 */
#include "ui/tui/overlays/panel.h"

#include <algorithm>
#include <utility>

#include "platform/cells/utf8.h"
#include "platform/cells/width.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/kit/site.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/plan.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"
#include "ui/tui/version_check.h"

namespace veltra::tui {

namespace {

// The row the cursor is on, or -1 when the cursor is past the runnable rows.
int selectedRow(const model& m, const std::vector<int>& runnable) {
  // In the support panel the runnable rows are 3 and 4, so cursor 1 gives row 4.
  const int c = m.overlays.panel.cursor;
  if (c < 0 || c >= static_cast<int>(runnable.size())) return -1;
  return runnable[static_cast<size_t>(c)];
}

}  // namespace

void openPanel(model& m, panelKind kind) {
  auto& panel = m.overlays.panel;
  closeOverlays(m);
  // Set after closeOverlays, because the panel's own close hook resets the kind to noPanel.
  panel.kind = kind;
  panel.cursor = 0;
  panel.working.clear();
}

infoPanel panelContent(const model& m) {
  switch (m.overlays.panel.kind) {
    case supportPanel:
      return supportInfo(m);
    case planPanel:
      return planInfo(m);
    case noPanel:
      break;
  }
  // With no panel open the content is empty, so there are no rows to run and no hints.
  return {};
}

std::vector<int> actionRows(const infoPanel& p) {
  std::vector<int> out;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (p.rows[i].run) out.push_back(static_cast<int>(i));
  }
  return out;
}

loop::Cmd handlePanelKey(model& m, const loop::Key& k) {
  auto& panel = m.overlays.panel;
  const infoPanel p = panelContent(m);
  const std::vector<int> runnable = actionRows(p);
  const int n = static_cast<int>(runnable.size());
  // The rows are rebuilt from the model and may be fewer than at the last key.
  panel.cursor = clampIndex(panel.cursor, n);
  const std::string s = k.String();
  if (auto st = stepCursor(s, panel.cursor, n)) {
    panel.cursor = st->to;
  } else if (kPanelRun.answers(s)) {
    // Only running is held back while work is under way; moving and closing still answer.
    if (!panel.working.empty()) return notice(panel.working + " already in progress", noticeLevel::warning);
    // With no runnable rows n is 0, and this test keeps the empty vector from being indexed. The
    // action belongs to the local p, so it stays alive even if it closes or changes the panel.
    if (panel.cursor < n) return p.rows[static_cast<size_t>(runnable[static_cast<size_t>(panel.cursor)])].run(m);
  } else if (kPanelBack.answers(s)) {
    closePanel(panel);
  }
  return {};
}

std::string panelRowRender(const model& m, const panelRow& r, bool selected) {
  if (r.label.empty() && !r.run) return r.value.empty() ? "" : "  " + mutedStyle.Render(r.value);
  std::string text = r.label.empty() ? "  " + r.value : row(r.label, r.value);
  if (!r.note.empty()) text += dimStyle.Render("  " + r.note);
  return r.run ? rowRender(m, text, selected) : text;
}

std::string viewPanel(model& m) {
  auto& panel = m.overlays.panel;
  const infoPanel p = panelContent(m);
  std::vector<std::string> lines = heading(p.title, "", p.caption);
  lines.emplace_back();
  // Taken from the lines built so far, as the heading's height can vary with the caption.
  const int first = static_cast<int>(lines.size());
  // The cursor isn't clamped when drawing: out of range it gives -1, so no row is highlighted and
  // the focus below falls back to the first row.
  const int selected = selectedRow(m, actionRows(p));
  for (size_t i = 0; i < p.rows.size(); ++i) {
    lines.push_back(panelRowRender(m, p.rows[i], static_cast<int>(i) == selected));
  }
  if (!panel.working.empty()) {
    lines.emplace_back();
    lines.push_back("  " + warnStyle.Render(spinnerFrame(m) + " " + panel.working + "\u2026"));
  }
  if (!panel.byHand.empty()) {
    // Shown whole, over as many lines as it takes: an address cut at the
    // screen's edge could not be copied.
    lines.emplace_back();
    lines.push_back("  " + mutedStyle.Render("Open this address yourself:"));
    // Four cells go to the indent, so a screen 80 wide leaves 76. The floor of 1 keeps the width
    // positive on a tiny screen.
    for (const auto& piece : wrapCells(panel.byHand, std::max(1, m.screen.width - 4))) {
      lines.push_back("    " + valueStyle.Render(piece));
    }
  }
  return window(m, panel.scroll, lines, first + std::max(0, selected));
}

std::vector<std::string> panelHints(const model& m) { return panelContent(m).hints; }

infoPanel supportInfo(const model& m) {
  infoPanel p;
  p.title = "Support";
  p.caption = "Include the version below and what you were doing when it went wrong.";
  p.hints = hints({&kListMove, &kPanelRun, &kPanelBack});
  const std::string mailbox = supportEmail();
  p.rows = {
      {"Version", versionRowValue(m), "", nullptr},
      {"Platform", valueStyle.Render("linux/amd64"), "", nullptr},
      {},
      {"", "Email " + mailbox, "", [mailbox](model&) { return openLink("Contact support", "mailto:" + mailbox); }},
      {"", "Open the support site", "", [](model&) { return openLink("Support", sitePage("/support/")); }},
      {},
      {"", dimStyle.Render("L shows this session's log \u2014 attach what it says when the tunnel is the problem."), "",
       nullptr},
  };
  return p;
}

std::vector<std::string> wrapCells(std::string_view text, int width) {
  // Starts with one line, so empty text gives one empty line, not none.
  std::vector<std::string> out(1);
  int used = 0;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = platform::cells::kReplacementRune;
    size_t n = platform::cells::DecodeRune(text, i, cp);
    // Guarantees progress, since a step of 0 would loop for ever.
    if (n == 0) n = 1;
    const int cells = platform::cells::RuneCells(cp);
    // At width 2, "abcde" becomes "ab", "cd", "e". A character wider than the whole width still
    // gets a line to itself, with no empty line before it.
    if (used > 0 && used + cells > width) {
      out.emplace_back();
      used = 0;
    }
    // One byte decoded as the replacement rune is malformed input and is swapped for the visible
    // mark. A genuine U+FFFD takes three bytes in UTF-8 and is copied as it stands.
    if (n == 1 && cp == platform::cells::kReplacementRune) {
      out.back() += platform::cells::kReplacement;
    } else {
      out.back().append(text.substr(i, n));
    }
    used += cells;
    i += n;
  }
  return out;
}

const overlay panelOverlay = {
    .name = "panel",
    .open = panelOpen,
    .keys = handlePanelKey,
    .view = viewPanel,
    .hints = panelHints,
    .close = [](model& m) { closePanel(m.overlays.panel); },
};

}  // namespace veltra::tui

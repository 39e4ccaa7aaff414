/*
 * Measures, cuts and pads styled text in terminal cells, and builds rows, columns, hints and the
 * body from that. The body helpers take their height from bodyHeight, which asks the overlays
 * whether an input line is open, so body and overlay state must come from the same model. The list
 * window also passes through the caller's scroller, which is not const here.
 */
#include "ui/tui/layout.h"

#include <algorithm>

#include "platform/cells/width.h"
#include "platform/style/layout.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/overlay.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

std::vector<std::string> splitLines(std::string_view text) { return style::SplitLines(text); }
std::string joinLines(const std::vector<std::string>& lines) { return style::JoinLines(lines); }

int visibleWidth(std::string_view text) { return style::Width(text); }

std::string truncate(std::string_view text, int n) {
  if (n < 1) return {};
  if (visibleWidth(text) <= n) return std::string(text);
  return style::Truncate(text, n);
}

std::string clip(std::string_view text, int n) {
  if (n < 1) return {};
  if (visibleWidth(text) <= n) return std::string(text);
  std::vector<std::string> lines = splitLines(text);
  for (auto& l : lines) {
    if (visibleWidth(l) <= n) continue;
    // One cell is left for the mark: "abcdef" at n = 4 is cut to "abc" and becomes "abc…".
    std::string cut = platform::cells::Cut(l, n - 1);
    // The escapes after the last kept cell close its styles (and those of
    // the part cut away); the mark goes before them, in the kept style.
    size_t end = 0;
    for (size_t i = 0; i < cut.size();) {
      if (const size_t e = platform::cells::EscapeLength(cut, i)) {
        i += e;
        continue;
      }
      // Moves byte by byte, so after a multi-byte character `end` lies past its last byte. With no
      // cell kept (n = 1) it stays 0 and the mark comes first.
      end = ++i;
    }
    cut.insert(end, "\u2026");
    l = std::move(cut);
  }
  return joinLines(lines);
}

std::string padLines(std::string_view text, int n) {
  std::vector<std::string> lines = splitLines(text);
  // A negative n would turn into a huge size_t, hence the floor of 0.
  if (static_cast<int>(lines.size()) > n) lines.resize(static_cast<size_t>(std::max(0, n)));
  while (static_cast<int>(lines.size()) < n) lines.emplace_back();
  return joinLines(lines);
}

std::string hintLine(int max, const std::vector<std::string>& hints) {
  const std::string sep = dimStyle.Render(" \u00B7 ");
  std::string out;
  int used = 0;
  for (size_t i = 0; i < hints.size(); ++i) {
    const std::string piece = i == 0 ? hints[i] : sep + hints[i];
    const int w = visibleWidth(piece);
    // The separator counts towards the piece it precedes. With max 28 and hints of 10, 12 and 5
    // cells, the sums are 10, 25 and 33, so the third is dropped.
    if (used + w > max) break;
    out += piece;
    used += w;
  }
  return out;
}

int bodyHeight(const model& m) {
  // On a screen of 24 lines this gives 19, then 18 with a notice or question (both together still
  // cost one line), and 17 with an input line as well.
  int h = m.screen.height - 5;
  if (!m.notice.text.empty() || !m.question.text.empty()) --h;
  if (lineOwner(m) != nullptr) --h;
  return std::max(1, h);
}

std::string fitBody(const model& m, std::string_view body) {
  std::vector<std::string> lines = splitLines(padLines(body, bodyHeight(m)));
  // Height is settled first, so only lines that will be shown are cut.
  for (auto& l : lines) l = truncate(l, m.screen.width);
  return joinLines(lines);
}

std::string window(const model& m, scroller& s, const std::vector<std::string>& lines, int cursor) {
  return joinLines(s.window(lines, cursor, bodyHeight(m)));
}

std::string rowRender(const model& m, std::string_view text, bool selected) {
  if (!selected) return rowStyle.Render(text);
  if (m.screen.focus == headerFocus) return rowMarkedStyle.Render(text);
  // The blanks are added before styling so that the bar's style covers them too; the two cases
  // above style the text alone.
  return rowSelectedStyle.Render(platform::cells::Pad(text, m.screen.width));
}

std::string padTo(std::string_view text, int n) { return platform::cells::Pad(text, n); }

// clip leaves room for the closing blank: "Amsterdam" at n = 6 becomes "Amst…" and then one blank.
// The floor of 0 keeps a negative width from Pad.
std::string pad(std::string_view text, int n) { return padTo(clip(text, n - 1), std::max(0, n)); }

std::string row(std::string_view label, std::string_view value) {
  return "  " + labelStyle.Render(platform::cells::Pad(label, 10)) + std::string(value);
}

std::string spinnerFrame(const model& m) {
  const auto& frames = m.screen.glyphs.spinner;
  // An empty set would make the remainder below divide by zero.
  if (frames.empty()) return {};
  return std::string(frames[static_cast<size_t>(m.screen.frame) % frames.size()]);
}

}  // namespace veltra::tui

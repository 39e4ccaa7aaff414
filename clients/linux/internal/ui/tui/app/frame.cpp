/*
 * Turns the model into the text of one screen. View stops at the size message on a small terminal;
 * otherwise it collects header, body, optional lines, rule and footer in one list and joins them.
 * The optional lines are paid for by the body: fitBody sizes it from the same model, so a line
 * added to View must be counted there too, or the frame no longer matches the screen's height.
 */
#include "ui/tui/app/frame.h"

#include <fmt/format.h>

#include "ui/tui/app/footer.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/pane.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"

namespace veltra::tui {

namespace {

// The body in front: the first overlay that shows one, else the pane's.
std::string body(model& m) {
  if (const overlay* o = bodyOwner(m)) return o->view(m);
  return shownPane(m).view(m);
}

std::string tabs(const model& m) {
  std::string out;
  for (const pane* p : paneOrder()) {
    const std::string label = fmt::format("{} {}", p->digits.keyText(), p->name);
    const style::Style& s =
        !showing(m, *p) ? tabStyle : (m.screen.focus == headerFocus ? tabFocusedStyle : tabActiveStyle);
    out += s.Render(label);
  }
  return out;
}

}  // namespace

std::string statusChip(const model& m) {
  const std::string dot(m.screen.glyphs.dot);
  // A running operation hides the tunnel's state until its label is cleared.
  if (!m.busy.label.empty()) {
    const auto& frames = m.screen.glyphs.spinner;
    // The frame counter may run past the list: with ten frames, 12 picks index 2. The empty check
    // also avoids a modulo by zero.
    const std::string spin =
        frames.empty() ? "" : std::string(frames[static_cast<size_t>(m.screen.frame) % frames.size()]);
    return warnStyle.Render(spin + " " + m.busy.label);
  }
  if (m.tunnel.link.Up) return okStyle.Render(dot + " Connected") + "  " + accentStyle.Render(cipherLabel(m));
  // Tested after the link, so an armed kill switch reads as blocking only while the tunnel is
  // down.
  if (killSwitchArmed(m)) return errStyle.Render(dot + " Kill switch blocking");
  return errStyle.Render(dot + " Disconnected") + "  " + dimStyle.Render("unprotected");
}

std::string viewHeader(const model& m) {
  const std::string left = titleStyle.Render("Veltra VPN") + " " + dimStyle.Render(m.run.version);
  const std::string chip = statusChip(m);
  // Pushes the chip flush right. At 80 columns a 16-cell title and a 27-cell chip leave a gap of
  // 37. The minimum of 1 can make the line too wide, which View then truncates.
  const int gap = std::max(1, m.screen.width - visibleWidth(left) - visibleWidth(chip));
  return left + std::string(static_cast<size_t>(gap), ' ') + chip + "\n" + tabs(m) + "\n" + rule(m.screen.width);
}

std::string viewNotice(const model& m) {
  std::string text;
  // A newline kept here would add a row to the frame, so it becomes two spaces.
  for (char c : m.notice.text) {
    if (c == '\n') {
      text += "  ";
    } else {
      text += c;
    }
  }
  const style::Style* s = &mutedStyle;
  switch (m.notice.level) {
    case noticeLevel::success:
      s = &okStyle;
      break;
    case noticeLevel::warning:
      s = &warnStyle;
      break;
    case noticeLevel::error:
      s = &errStyle;
      break;
    default:
      break;
  }
  return s->Render(clip(text, m.screen.width));
}

std::string View(model& m) {
  if (m.screen.width < kMinWidth || m.screen.height < kMinHeight) {
    return fmt::format(
        "veltra-vpn needs at least {}x{}; this terminal is {}x{}.\n"
        "Resize, or use the plain commands (veltra-vpn help).",
        kMinWidth, kMinHeight, m.screen.width, m.screen.height);
  }
  std::vector<std::string> lines;
  for (const auto& l : splitLines(viewHeader(m))) lines.push_back(truncate(l, m.screen.width));
  for (auto& l : splitLines(fitBody(m, body(m)))) lines.push_back(std::move(l));
  if (const overlay* o = lineOwner(m)) lines.push_back(o->line(m));
  // Question and notice share one row, and the question wins. The answer keys are appended before
  // the cut, so a long question loses them from this line.
  if (!m.question.text.empty()) {
    lines.push_back(clip(warnStyle.Render(m.question.text + "  [y/n]"), m.screen.width));
  } else if (!m.notice.text.empty()) {
    lines.push_back(viewNotice(m));
  }
  lines.push_back(rule(m.screen.width));
  lines.push_back(viewFooter(m));
  return joinLines(lines);
}

}  // namespace veltra::tui

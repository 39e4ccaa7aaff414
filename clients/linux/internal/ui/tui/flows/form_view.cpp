/*
 * Draws the open form and names its keys. viewForm collects the heading, notes, secret lines,
 * fields and the busy or error line from top to bottom, noting which line has the focus, and
 * passes them with the form's scroll position to window. formHints lists the keys for the same
 * step, and formOverlay ties both to the form's open flag and key handler.
 */
#include "ui/tui/flows/form_view.h"

#include <string>
#include <vector>

#include "platform/cells/width.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/wrap.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

std::string viewForm(model& m) {
  formState& f = m.form;
  std::vector<std::string> lines = heading(f.step.title, "", f.step.caption);
  lines.emplace_back();
  // A note is never cut: what it says may have to be copied.
  for (const auto& n : f.step.notes) {
    // Wrapped two columns short of the screen to leave room for the indent: 78 of 80.
    for (auto& l : wrapLine(n, m.screen.width - 2)) lines.push_back("  " + l);
  }
  // Asked at each draw, so a secret without lines adds neither text nor a blank line.
  const bool secret = f.step.secret && !f.step.secret->lines().empty();
  if (secret) {
    for (const auto& n : f.step.secret->lines()) {
      for (auto& l : wrapLine(n, m.screen.width - 2)) lines.push_back("  " + l);
    }
  }
  if (!f.step.notes.empty() || secret) lines.emplace_back();
  // With no fields the line after the notes stands for the focused one.
  int focused = static_cast<int>(lines.size());
  for (size_t i = 0; i < f.inputs.size(); ++i) {
    const bool on = static_cast<int>(i) == f.cursor;
    // Taken before the line is added, so it is the index of the field's own line.
    if (on) focused = static_cast<int>(lines.size());
    const std::string label = i < f.step.fields.size() ? f.step.fields[i].label : "";
    // Cut, then padded to exactly 20 cells, so all inputs start in the same column whatever the
    // label's length.
    const std::string cell = platform::cells::Pad(platform::cells::Cut(label, kFormLabelWidth), kFormLabelWidth);
    lines.push_back((on ? titleStyle.Render("> ") : std::string("  ")) + labelStyle.Render(cell) + f.inputs[i].View());
  }
  // Busy wins over an error, so the two never show together.
  if (!f.working.empty()) {
    lines.emplace_back();
    lines.push_back("  " + warnStyle.Render(spinnerFrame(m) + " " + f.working + "\u2026"));
  } else if (!f.errText.empty()) {
    lines.emplace_back();
    std::string text;
    // The error text can also be set directly on the form, so newlines are replaced here too; a
    // line holding one would upset the line count.
    for (char c : f.errText) text += c == '\n' ? std::string("  ") : std::string(1, c);
    lines.push_back("  " + errStyle.Render(text));
  }
  return window(m, f.scroll, lines, focused);
}

std::vector<std::string> formHints(const model& m) {
  const formStep& s = m.form.step;
  std::vector<std::string> h = {s.submit.empty() ? hint(kFormSubmit) : hint(kFormSubmit, s.submit)};
  // An action is already its key with its word.
  for (const auto& a : s.actions) h.push_back(key(a.key, a.label));
  // With one field or none there is nowhere to move, so the tab hint is left out.
  if (m.form.inputs.size() > 1) h.push_back(hint(kFormNext));
  h.push_back(hint(kFormCancel));
  return h;
}

// Opening and closing need no call here, since `open` reads the form's own flag.
const overlay formOverlay = {
    .name = "form",
    .open = [](const model& m) { return m.form.open; },
    .keys = handleFormKey,
    .view = viewForm,
    .hints = formHints,
};

}  // namespace veltra::tui

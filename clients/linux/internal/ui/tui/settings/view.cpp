/*
 * Builds the text of the settings screen as a list of styled lines and hands the list to the
 * window function for scrolling. Either page starts with its own head lines, then shares one
 * routine that appends the entries, the help line and the tunnel note. State is read from the
 * model on each draw; the shared routine clamps the cursor first, because highlighting, the inline
 * editor and the choice list all depend on which row it matches.
 */
#include "ui/tui/settings/view.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "config/tokens.h"
#include "platform/cells/width.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/pane.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// Cutting comes before padding, so long and short texts both end up n cells wide and the next
// column lines up.
std::string padded(std::string_view text, int n) { return platform::cells::Pad(platform::cells::Cut(text, n), n); }

const std::string kDirtyLine = "Changed since this tunnel came up \u2014 reconnect to apply.";

// The order of the checks decides what shows: missing tokens win over an expired session, and
// loaded account info wins over an error that is also set. The spinner is left for when none of
// these holds.
std::vector<std::string> accountHeader(const model& m) {
  if (!m.fx.hasTokens()) return {"  " + warnStyle.Render("Not signed in.")};
  if (m.account.sessionDead) {
    return {"  " + warnStyle.Render("Session expired."), "  " + dimStyle.Render("Sign in again to use the app.")};
  }
  if (m.account.info) return accountSummary(m);
  if (m.account.err) return {"  " + errStyle.Render(m.account.err->Message())};
  return {"  " + dimStyle.Render(spinnerFrame(m) + " loading account\u2026")};
}

// The editor replaces the value on the cursor row only. Otherwise a non-empty custom cell wins,
// and an empty one falls through to the generic rendering. Toggles are handled before the empty
// check, so a toggle never reads "unset".
std::string settingValue(const model& m, const setting& s, bool atCursor) {
  if (m.settings.editing && atCursor) return m.settings.editor.View();
  const std::string v = m.run.cfg != nullptr ? s.get(*m.run.cfg) : "";
  if (s.cell) {
    if (std::string cell = s.cell(m, v); !cell.empty()) return cell;
  }
  if (s.kind == settingKind::toggle) return onOff(parseBool(v));
  return v.empty() ? dimStyle.Render("unset") : valueStyle.Render(v);
}

std::vector<std::string> choiceLines(const model& m, const setting& s) {
  std::vector<std::string> out;
  const auto choices = choicesFor(s, m);
  for (size_t i = 0; i < choices.size(); ++i) {
    // The marker takes the same two cells on or off, so labels stay put: 6 + 2 + 22 + 2 puts each
    // note at cell 32.
    const bool on = static_cast<int>(i) == m.settings.choiceCursor;
    const std::string text = std::string(6, ' ') + (on ? "> " : "  ") + padded(choices[i].label, 22) + "  " +
                             dimStyle.Render(choices[i].note);
    out.push_back(rowRender(m, text, on));
  }
  return out;
}

std::string settingsHelp(const model& m) {
  std::string help;
  if (auto e = currentEntry(m)) {
    if (e->row != nullptr) {
      help = e->row->help;
    } else if (e->action != nullptr) {
      help = e->action->help;
    } else if (e->account) {
      help = hint(kSettingsRun, "open");
    }
  }
  if (m.settings.compatOpen) help += (help.empty() ? "" : "    ") + hint(kCompatBack);
  return help;
}

std::string viewSettingsEntries(model& m, std::vector<std::string> lines) {
  clampSettingsCursor(m);
  const auto entries = settingsEntries(m);
  // Fallback when no row matches the cursor: the first line after the head.
  int cursorLine = static_cast<int>(lines.size());
  int selectable = 0;
  for (const auto& e : entries) {
    if (!e.header.empty()) {
      lines.emplace_back();
      lines.push_back("  " + headingStyle.Render(e.header));
    }
    if (!e.selectable()) {
      lines.push_back("  " + padded(e.label, kSettingsLabelWidth) + e.value);
      continue;
    }
    // Counts selectable entries only, since the cursor skips plain rows: with a plain row, A and
    // B, cursor 1 lands on B.
    const bool on = selectable++ == m.settings.cursor;
    // Taken before the row is pushed, so the size is the index that row will get.
    if (on) cursorLine = static_cast<int>(lines.size());
    if (e.account) {
      lines.push_back(rowRender(m, "  " + e.account->label, on));
    } else if (e.action != nullptr) {
      const std::string value = e.action->value ? e.action->value(m) : "";
      lines.push_back(rowRender(m, "  " + padded(e.action->label, kSettingsLabelWidth) + value, on));
    } else {
      // Reached when the entry has neither account nor action, so a selectable entry of that sort
      // must carry a row.
      lines.push_back(rowRender(m, "  " + padded(e.row->label, kSettingsLabelWidth) + settingValue(m, *e.row, on), on));
      if (m.settings.choosing && on) {
        for (auto& l : choiceLines(m, *e.row)) lines.push_back(std::move(l));
      }
    }
  }
  lines.emplace_back();
  lines.push_back("  " + dimStyle.Render(settingsHelp(m)));
  if (m.tunnel.link.Up) lines.push_back("  " + warnStyle.Render("changes apply on the next connect"));
  return window(m, m.settings.scroll, lines, cursorLine);
}

std::string viewCompat(model& m) {
  std::vector<std::string> head = {"  " + headingStyle.Render("Compatibility settings"),
                                   "  " + mutedStyle.Render("Everything that changes how the tunnel behaves.")};
  if (m.settings.dirty) head.push_back("  " + warnStyle.Render(kDirtyLine));
  return viewSettingsEntries(m, std::move(head));
}

}  // namespace

std::string viewSettings(model& m) {
  if (m.settings.compatOpen) return viewCompat(m);
  std::vector<std::string> head = {"  " + headingStyle.Render("Settings") + "  " +
                                   dimStyle.Render("~/.config/veltra-vpn/config.json")};
  if (m.settings.dirty) head.push_back("  " + warnStyle.Render(kDirtyLine));
  head.emplace_back();
  head.push_back("  " + headingStyle.Render("Account"));
  for (auto& l : accountHeader(m)) head.push_back(std::move(l));
  return viewSettingsEntries(m, std::move(head));
}

// The pane's row of the pane order: entering it re-checks the canary, so
// the About block's verdict is fresh whenever it is looked at.
const pane settingsPane = {
    .name = "Settings",
    .digits = {.keys = {"3", "4", ","}},
    .view = viewSettings,
    .keys = handleSettingsKey,
    .hints = [](const model&) { return hints({&kSettingsRun}); },
    .shown = recheckCanary,
};

}  // namespace veltra::tui

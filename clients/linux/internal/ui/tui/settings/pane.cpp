/*
 * Turns the model into a flat list of rows and sends keys to the one under the cursor. The cursor
 * counts selectable rows, not entries, so it is mapped through settingsSelectable before it can
 * index settingsEntries. Both lists are rebuilt on each call, because the account rows and the
 * open page depend on the model. Enter starts an account action, runs an action row, flips a
 * toggle, or sets the flag that opens the choice list or the editor. Those two look the row up
 * again when they finish, so the cursor must stay on it until then.
 */
#include "ui/tui/settings/pane.h"

#include <algorithm>

#include "config/config.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/session.h"
#include "ui/tui/settings/apply.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// Value rows are looked up before action rows. A key has to be in one of the two tables, since
// runCurrentSettingsRow uses the setting once an account or action row is ruled out.
settingsEntry entryFor(std::string_view key, std::string header) {
  settingsEntry e;
  e.header = std::move(header);
  if (const setting* s = settingFor(key)) {
    e.row = s;
  } else {
    e.action = actionFor(key);
  }
  return e;
}

void section(std::vector<settingsEntry>& out, const std::vector<std::string>& keys, const std::string& header) {
  // Only the first row of a section carries its heading.
  for (size_t i = 0; i < keys.size(); ++i) out.push_back(entryFor(keys[i], i == 0 ? header : ""));
}

// The row behind the "u" key: only the plan panel.
accountAction planRow() {
  return {"Manage Plan", "",
          [](model& m) -> loop::Cmd {
            openPanel(m, planPanel);
            return {};
          },
          ""};
}

}  // namespace

std::vector<settingsEntry> compatEntries(const model&) {
  std::vector<settingsEntry> out;
  section(out, compatConnectionKeys(), "Connection");
  section(out, compatPrivacyKeys(), "Privacy");
  return out;
}

std::vector<settingsEntry> settingsEntries(const model& m) {
  if (m.settings.compatOpen) return compatEntries(m);
  std::vector<settingsEntry> out;
  for (auto& a : accountActions(m)) {
    settingsEntry e;
    // The heading is copied before the action is moved away on the next line; the other way round
    // it would be read from a moved-from object.
    e.header = a.header;
    e.account = std::move(a);
    out.push_back(std::move(e));
  }
  section(out, blockKeys(settingsBlock::app), "App");
  settingsEntry canary;
  // The canary has a label and a value but no setting, action or account behind it.
  canary.header = "About";
  canary.label = "Warrant canary";
  canary.value = canaryRowValue(m);
  out.push_back(std::move(canary));
  for (const auto& k : aboutKeys()) out.push_back(entryFor(k, ""));
  return out;
}

std::vector<int> settingsSelectable(const model& m) {
  std::vector<int> out;
  const auto entries = settingsEntries(m);
  // If entry 5 cannot be selected, the result runs 0 to 4 and then 6, so cursor 5 means entry 6.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].selectable()) out.push_back(static_cast<int>(i));
  }
  return out;
}

int settingsRows(const model& m) { return static_cast<int>(settingsSelectable(m).size()); }

std::optional<settingsEntry> currentEntry(const model& m) {
  const auto sel = settingsSelectable(m);
  // The list can shrink under the cursor, for example from six account rows to three on signing
  // out, so an index past the end gives no entry.
  if (m.settings.cursor < 0 || m.settings.cursor >= static_cast<int>(sel.size())) return std::nullopt;
  return settingsEntries(m)[static_cast<size_t>(sel[static_cast<size_t>(m.settings.cursor)])];
}

const setting* currentSetting(const model& m) {
  auto e = currentEntry(m);
  return e ? e->row : nullptr;
}

void clampSettingsCursor(model& m) { m.settings.cursor = clampIndex(m.settings.cursor, settingsRows(m)); }

void focusSettingsRow(model& m, std::string_view key) {
  // The main page is searched first, then the compatibility page. The flag is set before the
  // search because settingsEntries reads it to choose the page. Account rows have no key here and
  // cannot be found this way; an unknown key ends on the first row of the main page.
  for (const bool compat : {false, true}) {
    m.settings.compatOpen = compat;
    const auto entries = settingsEntries(m);
    int n = 0;
    for (const auto& e : entries) {
      if (!e.selectable()) continue;
      if ((e.row != nullptr && e.row->key == key) || (e.action != nullptr && e.action->key == key)) {
        m.settings.cursor = n;
        return;
      }
      // Counts selectable rows only, to match what the cursor means.
      ++n;
    }
  }
  m.settings.compatOpen = false;
  m.settings.cursor = 0;
}

void closeCompat(model& m) {
  // The page must be switched before the clamp, which counts the rows of the page that is open.
  m.settings.compatOpen = false;
  m.settings.cursor = m.settings.compatReturn;
  clampSettingsCursor(m);
}

std::string canaryRowValue(const model& m) {
  // A result already loaded is shown even while a new check is running.
  if (m.settings.canary.loaded) {
    const auto s = m.settings.canary.result.Status;
    const style::Style& st = s == crypto::CanaryStatus::Verified  ? okStyle
                             : s == crypto::CanaryStatus::Invalid ? errStyle
                                                                  : warnStyle;
    std::string out = st.Render(std::string(crypto::String(s)));
    if (!m.settings.canary.result.Reason.empty()) out += "  " + dimStyle.Render(m.settings.canary.result.Reason);
    return out;
  }
  return dimStyle.Render(m.settings.canary.loading ? "checking\u2026" : "not checked yet");
}

loop::Cmd handleSettingsKey(model& m, const loop::Key& key) {
  // Rows may have come or gone since the last key, so the cursor is brought into range before it
  // is used.
  clampSettingsCursor(m);
  const std::string k = key.String();
  if (kSettingsRun.answers(k)) return runCurrentSettingsRow(m);
  if (auto st = stepCursor(k, m.settings.cursor, settingsRows(m), 0, {.edges = true})) {
    // Going up from the first row leaves the content for the header instead of stopping or
    // wrapping.
    if (st->atTop) {
      m.screen.focus = headerFocus;
    } else {
      m.settings.cursor = st->to;
    }
    return {};
  }
  // The letter shortcuts below belong to the main page; the compatibility page ignores them.
  if (m.settings.compatOpen) return {};
  if (kSettingsPasskeys.answers(k)) return openPasskeys(m);
  if (kSettingsDevices.answers(k)) return openDevices(m);
  if (kSettingsLogout.answers(k)) return accountShortcut(m, logoutAction(m));
  if (kSettingsTwoFactor.answers(k)) {
    // The two-factor row, the second of the signed-in rows (as the
    // palette's 2fa command); signed out the shortcut refuses anyway.
    const auto rows = accountActions(m);
    return accountShortcut(m, rows.size() > 1 ? rows[1] : rows.front());
  }
  if (kSettingsPlan.answers(k)) return accountShortcut(m, planRow());
  return {};
}

loop::Cmd runCurrentSettingsRow(model& m) {
  auto e = currentEntry(m);
  if (!e) return {};
  if (e->account) return startAccountAction(m, *e->account);
  if (e->action != nullptr) return e->action->run ? e->action->run(m) : loop::Cmd();
  const setting& s = *e->row;
  if (m.run.cfg == nullptr) return {};
  // A toggle is saved on the key press itself, with the opposite of its present value.
  if (s.kind == settingKind::toggle) return applySetting(m, parseBool(s.get(*m.run.cfg)) ? "off" : "on", s);
  if (s.kind == settingKind::choice) {
    // The list opens on the stored value, so pressing Enter twice picks the same value again where
    // it is listed.
    m.settings.choiceCursor = currentChoice(m, s);
    m.settings.choosing = true;
    return {};
  }
  return openEditor(m, s.get(*m.run.cfg));
}

int currentChoice(const model& m, const setting& s) {
  const auto choices = choicesFor(s, m);
  if (choices.empty()) return 0;
  const std::string stored = m.run.cfg != nullptr ? storedValue(s, *m.run.cfg) : "";
  for (size_t i = 0; i < choices.size(); ++i) {
    // Entries with an empty value are skipped, so an unset value does not match Custom here. With
    // DE and NL listed and FR stored, nothing matches and the result is 2, the Custom entry at the
    // end.
    if (!choices[i].value.empty() && choices[i].value == stored) return static_cast<int>(i);
  }
  return static_cast<int>(choices.size()) - 1;
}

loop::Cmd handleChoiceKey(model& m, const loop::Key& key) {
  const setting* s = currentSetting(m);
  if (s == nullptr) {
    m.settings.choosing = false;
    return {};
  }
  // Rebuilt for each key, and the server list may have changed in between. That is why the index
  // is checked again before it is used below.
  const auto choices = choicesFor(*s, m);
  const std::string k = key.String();
  if (auto st = stepCursor(k, m.settings.choiceCursor, static_cast<int>(choices.size()))) {
    m.settings.choiceCursor = st->to;
    return {};
  }
  if (kChoiceCancel.answers(k)) {
    m.settings.choosing = false;
    return {};
  }
  if (!kChoiceChoose.answers(k)) return {};
  // The list closes before the choice is acted on, so it is not left open over the editor that an
  // empty value leads to.
  m.settings.choosing = false;
  if (m.settings.choiceCursor < 0 || m.settings.choiceCursor >= static_cast<int>(choices.size())) return {};
  const choiceItem& c = choices[static_cast<size_t>(m.settings.choiceCursor)];
  // Custom starts from an empty field, whereas a plain text row opens the editor with its present
  // value.
  if (c.value.empty()) return openEditor(m, "");
  return applySetting(m, c.value, *s);
}

loop::Cmd openEditor(model& m, std::string_view text) {
  m.settings.editing = true;
  // Leaves room for the label column and two columns on either side of it, but on a narrow screen
  // the field still keeps eight.
  m.settings.editor.width = std::max(8, m.screen.width - 2 - kSettingsLabelWidth - 2);
  m.settings.editor.SetValue(text);
  m.settings.editor.CursorEnd();
  // The command that comes from focusing has to be returned, or it would not be run.
  return m.settings.editor.Focus();
}

loop::Cmd handleEditorKey(model& m, const loop::Key& key) {
  const std::string k = key.String();
  if (kEditorCancel.answers(k) || kEditorSave.answers(k)) {
    // Both keys close the editor before anything else happens. A value that is then refused is
    // reported in a notice, and the typed text is not offered again.
    m.settings.editing = false;
    m.settings.editor.Blur();
    if (kEditorCancel.answers(k)) return {};
    const setting* s = currentSetting(m);
    return s != nullptr ? applySetting(m, m.settings.editor.Value(), *s) : loop::Cmd();
  }
  return m.settings.editor.Update(key);
}

// The choice list and the editor are drawn by the pane's own view.
const overlay choiceOverlay = {
    .name = "choice list",
    .open = [](const model& m) { return m.settings.choosing; },
    .keys = handleChoiceKey,
    .plain =
        [](const model&) {
          return plainHints({&kChoicePick, &kChoiceChoose, &kChoiceCancel});
        },
};

// Open while openEditor's flag is set, which handleEditorKey clears. The choice list drops its own
// flag before it calls openEditor, so one takes over from the other.
const overlay editorOverlay = {
    .name = "editor",
    .open = [](const model& m) { return m.settings.editing; },
    .keys = handleEditorKey,
    .plain =
        [](const model&) {
          return plainHints({&kEditorSave, &kEditorCancel});
        },
};

}  // namespace veltra::tui

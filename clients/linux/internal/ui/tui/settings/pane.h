// The Settings pane: the main page (account, App, About) and the
// compatibility page, a cursor over their selectable lines, the choice list
// under a choice row and the one-line editor in place of a value.
//
// The key dispatch hands keys to handleChoiceKey while a choice list is
// open, to handleEditorKey while the editor is open, and to
// handleSettingsKey while the pane is current; every change goes through
// applySetting (apply.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/settings/action_rows.h"
#include "ui/tui/settings/table.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

inline constexpr int kSettingsLabelWidth = 24;

// One line of a page: a setting, an action, an account row, or a plain
// label and value.
struct settingsEntry {
  std::string header;  // a heading above the line when non-empty
  const setting* row = nullptr;
  const settingsAction* action = nullptr;
  std::optional<accountAction> account;
  std::string label, value;

  bool selectable() const { return row != nullptr || action != nullptr || account.has_value(); }
};

// The lines of the page shown (the compatibility page while it is open).
std::vector<settingsEntry> settingsEntries(const model& m);
std::vector<settingsEntry> compatEntries(const model& m);
// Indexes of the selectable lines of the page shown.
std::vector<int> settingsSelectable(const model& m);
int settingsRows(const model& m);
std::optional<settingsEntry> currentEntry(const model& m);
const setting* currentSetting(const model& m);
void clampSettingsCursor(model& m);

// Puts the cursor on the row with `key`, on whichever page has it.
void focusSettingsRow(model& m, std::string_view key);
// Back to the main page, the cursor where openCompat (action_rows.h) found it.
void closeCompat(model& m);

// The pane's keys beyond its moves (kListUp and the others of cursor.h):
// the row under the cursor runs ("open" on an account row), and the
// shortcuts of the main page (passkeys, devices, sign-out, two-factor,
// the plan), which the footer does not list.
inline constexpr binding kSettingsRun{.keys = {" ", "enter"}, .shown = "enter", .help = "change"};
inline constexpr binding kSettingsPasskeys{.keys = {"p"}};
inline constexpr binding kSettingsDevices{.keys = {"D"}};
inline constexpr binding kSettingsLogout{.keys = {"o"}};
inline constexpr binding kSettingsTwoFactor{.keys = {"t"}};
inline constexpr binding kSettingsPlan{.keys = {"u"}};
// The compatibility page's way back: the global "esc" (app/keys.h) closes it.
inline constexpr binding kCompatBack{.keys = {"esc"}, .help = "back"};
loop::Cmd handleSettingsKey(model& m, const loop::Key& key);

// The choice list: up and down pick (the list-cursor step), "enter" or
// space chooses, "esc" leaves.
inline constexpr binding kChoicePick{.keys = {"k", "up", "j", "down"}, .shown = "\u2191\u2193", .help = "pick"};
inline constexpr binding kChoiceChoose{.keys = {" ", "enter"}, .shown = "enter", .help = "choose"};
inline constexpr binding kChoiceCancel{.keys = {"esc"}, .help = "cancel"};
loop::Cmd handleChoiceKey(model& m, const loop::Key& key);

// The editor: "enter" applies the text, "esc" leaves; other keys edit.
inline constexpr binding kEditorSave{.keys = {"enter"}, .help = "save"};
inline constexpr binding kEditorCancel{.keys = {"esc"}, .help = "cancel"};
loop::Cmd handleEditorKey(model& m, const loop::Key& key);

loop::Cmd runCurrentSettingsRow(model& m);
loop::Cmd openEditor(model& m, std::string_view text);
// The choice whose value equals the row's stored value exactly, else the
// last choice.
int currentChoice(const model& m, const setting& s);
// The warrant canary's verdict, "checking…" or "not checked yet".
std::string canaryRowValue(const model& m);

// The choice list and the editor as rows of the overlay order (overlay.h):
// their keys and footers; the pane's view draws them.
extern const overlay choiceOverlay;
extern const overlay editorOverlay;

}  // namespace veltra::tui

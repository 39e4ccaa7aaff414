/*
 * Edits the input line and turns a finished line into a command. On Enter the line is split at
 * blanks and its first word lower-cased; a word the command table knows is run as it is, any other
 * is first completed to a full name. The remaining words go on unchanged to runPaletteWord.
 * Setting changes and Settings actions, which the command table calls back into, move the cursor
 * to their row before they act.
 */
#include "ui/tui/palette.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"
#include "ui/tui/palette_commands.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/table.h"

namespace veltra::tui {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Changes ASCII letters only; the bytes of UTF-8 text pass through whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Tab: a single word that a command begins with becomes that command and
// one blank, ready for its arguments.
void complete(model& m) {
  const auto w = words(m.palette.Value());
  // Completion replaces the whole line, so with a second word present it would wipe out arguments
  // already typed.
  if (w.size() != 1) return;
  const std::string name = completeCommand(w.front());
  if (name.empty()) return;
  m.palette.SetValue(name + " ");
  m.palette.CursorEnd();
}

}  // namespace

loop::Cmd handlePaletteKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (s == "esc") {
    m.paletteOpen = false;
    m.palette.Blur();
    return {};
  }
  if (s == "tab") {
    complete(m);
    return {};
  }
  if (s == "enter") {
    // Copied out first, because Reset empties the input before the command runs.
    const std::string line = m.palette.Value();
    m.paletteOpen = false;
    m.palette.Blur();
    m.palette.Reset();
    return runCommand(m, line);
  }
  return m.palette.Update(k);
}

std::string completeCommand(std::string_view text) {
  const std::string t = lower(trim(text));
  if (t.empty()) return {};
  // The first hit wins: "s" gives "servers", and "re" gives "refresh", not "register".
  for (const std::string_view name : paletteCommands) {
    if (name.starts_with(t)) return std::string(name);
  }
  return {};
}

loop::Cmd runCommand(model& m, std::string_view line) {
  auto w = words(line);
  if (w.empty()) return {};
  std::string word = lower(w.front());
  w.erase(w.begin());
  // Whole words come before prefixes: "up" is an alias of connect, but completion would make it
  // "upgrade".
  if (!isPaletteWord(word)) {
    std::string name = completeCommand(word);
    if (name.empty()) return notice("unknown command: " + word, noticeLevel::warning);
    word = std::move(name);
  }
  return runPaletteWord(m, word, w);
}

loop::Cmd setByKey(model& m, std::string_view key, std::string_view value) {
  const setting* s = settingFor(key);
  if (s == nullptr) return notice("unknown setting: " + std::string(key), noticeLevel::warning);
  focusSettingsRow(m, key);
  return applySetting(m, value, *s);
}

loop::Cmd openSettingsAction(model& m, std::string_view key) {
  const auto a = settingsActionFor(key);
  if (!a) return {};
  loop::Cmd shown = enterPane(m, settingsPane);
  focusSettingsRow(m, key);
  // A row may have nothing to run; it is then only shown and focused.
  loop::Cmd ran = a->run ? a->run(m) : loop::Cmd{};
  return loop::Batch(std::move(shown), std::move(ran));
}

}  // namespace veltra::tui

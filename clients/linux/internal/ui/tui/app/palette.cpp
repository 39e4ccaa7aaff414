/*
 * Turns one typed line into an operation on the model. The line is split at blanks, and its
 * lower-cased first word is looked up in a fixed table, first as an exact word or alias, then as a
 * prefix. The row's handler gets the remaining words, changes the model at once and returns the
 * command for the event loop to run. Handlers that belong to Settings switch to that pane first
 * and batch its command with their own. The key handler edits, completes or closes the input line,
 * and submits it through the same lookup that other callers use.
 */
#include "ui/tui/app/palette.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "ui/tui/app/home.h"
#include "ui/tui/app/panes.h"
#include "ui/tui/effects/actions.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/flows/phrase.h"
#include "ui/tui/flows/recover.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/servers/prefs.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/session.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/settings/action_rows.h"
#include "ui/tui/settings/apply.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/settings/table.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

using Args = std::vector<std::string>;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of blanks count as one separator, so "  split  add x " gives "split", "add", "x", and a
// line of blanks gives an empty list. Quotes have no special meaning.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // Trailing blanks leave i at start, and without this check they would add an empty word.
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Lets "connect" without an argument pass an empty server name instead of reading past an empty
// list.
std::string first(const Args& a) { return a.empty() ? std::string() : a.front(); }

// Shows Settings with the focus in it, then runs `op` there: the canary
// re-check of the switch and the operation's own command as one batch.
template <class Op>
loop::Cmd onSettings(model& m, Op&& op) {
  // The switch comes before `op`, so the cursor, panel or form that `op` sets is applied with
  // Settings already current. Both change the model here; only their returned commands wait for
  // the batch.
  loop::Cmd shown = enterPane(m, settingsPane);
  loop::Cmd ran = op();
  return loop::Batch(std::move(shown), std::move(ran));
}

loop::Cmd showServers(model& m, const Args&) { return enterPane(m, serversPane); }

loop::Cmd showSettings(model& m, const Args&) { return enterPane(m, settingsPane); }

loop::Cmd plan(model& m, const Args&) {
  return onSettings(m, [&] {
    openPanel(m, planPanel);
    return loop::Cmd{};
  });
}

loop::Cmd split(model& m, const Args& a) {
  return onSettings(m, [&] {
    focusSettingsRow(m, "split");
    loop::Cmd opened = openSplit(m);
    // Just "split", "split add" without a name, or any other word only opens the page. Arguments
    // keep their case, so "Add" does not match.
    if (a.size() < 2 || (a[0] != "add" && a[0] != "remove")) return opened;
    // Only the second word names the application; later ones are ignored.
    return loop::Batch(std::move(opened), a[0] == "add" ? addSplitApp(m, a[1]) : removeSplitApp(m, a[1]));
  });
}

loop::Cmd settings(model& m, const Args& a) {
  return onSettings(m, [&] {
    // A key without a value only shows Settings; nothing is changed.
    if (a.size() < 2) return loop::Cmd{};
    std::string value = a[1];
    // The value may hold several words. They are rejoined with one blank each, so "a   b" arrives
    // as "a b".
    for (size_t i = 2; i < a.size(); ++i) value += " " + a[i];
    return setByKey(m, a[0], value);
  });
}

loop::Cmd favourite(model& m, const Args& a) {
  // Without an argument the selected server is toggled, and its identifier skips the check made on
  // typed text.
  if (a.empty()) return toggleFavourite(m, selectedServerID(m));
  // Typed text, so checked as any other server identifier is.
  if (!validServerID(a.front())) return refuseServerID(a.front());
  return toggleFavourite(m, a.front());
}

loop::Cmd scope(model& m, const Args& a) {
  loop::Cmd shown = enterPane(m, serversPane);
  // Without an argument this steps to the next scope and wraps: with four scopes, index 3 gives (3
  // + 1) % 4 = 0.
  const int next = a.empty() ? (m.list.scope + 1) % static_cast<int>(scopeKeys.size()) : scopeFromKey(a.front());
  return loop::Batch(std::move(shown), setScope(m, next));
}

loop::Cmd twoFactor(model& m, const Args&) {
  return onSettings(m, [&] {
    // The two-factor row is the second of the signed-in rows, as for the
    // Settings key "t"; signed out the shortcut refuses.
    const auto rows = accountActions(m);
    // Needs at least one row from accountActions, as front() of an empty list is undefined.
    return accountShortcut(m, rows.size() > 1 ? rows[1] : rows.front());
  });
}

loop::Cmd phrase(model& m, const Args&) {
  return onSettings(m, [&] { return signedOut(m) ? notSignedIn() : phraseForm(m); });
}

loop::Cmd compat(model& m, const Args&) {
  return onSettings(m, [&] {
    focusSettingsRow(m, "compat");
    openCompat(m);
    return loop::Cmd{};
  });
}

loop::Cmd toggleLog(model& m, const Args&) {
  m.shown.log = !m.shown.log;
  // The flag is already flipped here, so the log is read only when it has just been turned on.
  return m.shown.log ? readSessionLog() : loop::Cmd{};
}

}  // namespace

// Built once and never changed, so pointers to its rows stay valid. Moving a row can change what a
// prefix runs: "s" picks servers and "re" picks refresh because they come first among their
// matches. Handlers are plain function pointers, so the lambdas in the table cannot capture.
const std::vector<paletteCommand>& paletteCommands() {
  static const std::vector<paletteCommand> table = {
      {"connect", {"up"}, [](model& m, const Args& a) { return connect(m, first(a)); }},
      {"disconnect", {"down"}, [](model& m, const Args&) { return disconnect(m); }},
      {"servers", {"list"}, showServers},
      {"home", {"status"}, [](model& m, const Args&) { return enterPane(m, homePane); }},
      {"account", {}, showSettings},
      {"settings", {"config"}, settings},
      {"ping", {}, [](model& m, const Args&) { return fetchLatency(m); }},
      {"favourite", {"fav", "favorite"}, favourite},
      {"scope", {}, scope},
      {"refresh", {}, [](model& m, const Args&) { return refresh(m); }},
      {"login", {}, [](model& m, const Args&) { return onSettings(m, [&] { return loginForm(m); }); }},
      {"logout",
       {},
       [](model& m, const Args&) { return onSettings(m, [&] { return accountShortcut(m, logoutAction(m)); }); }},
      {"register", {}, [](model& m, const Args&) { return onSettings(m, [&] { return registerForm(m); }); }},
      {"recover", {}, [](model& m, const Args&) { return onSettings(m, [&] { return recoverForm(m); }); }},
      {"phrase", {}, phrase},
      {"2fa", {"totp"}, twoFactor},
      {"passkeys", {"passkey"}, [](model& m, const Args&) { return onSettings(m, [&] { return openPasskeys(m); }); }},
      {"devices", {}, [](model& m, const Args&) { return onSettings(m, [&] { return openDevices(m); }); }},
      {"plan", {}, plan},
      {"upgrade", {}, plan},
      {"canary", {}, showSettings},
      {"compat", {"compatibility"}, compat},
      {"split", {}, split},
      {"recent", {}, showServers},
      {"privacy", {}, [](model& m, const Args&) { return openSettingsAction(m, "privacy"); }},
      {"terms", {}, [](model& m, const Args&) { return openSettingsAction(m, "terms"); }},
      {"support", {}, [](model& m, const Args&) { return openSettingsAction(m, "support"); }},
      {"version", {}, [](model& m, const Args&) { return openSettingsAction(m, "version"); }},
      {"log", {}, toggleLog},
      {"help",
       {},
       [](model& m, const Args&) {
         m.shown.help = !m.shown.help;
         return loop::Cmd{};
       }},
      // At once: nothing is asked and a tunnel that is up stays up.
      {"quit", {"exit"}, [](model&, const Args&) { return loop::Quit(); }},
  };
  return table;
}

// The comparison is case-sensitive and the table is in lower case, so the caller has to lower-case
// the word first.
const paletteCommand* findCommand(std::string_view word) {
  for (const paletteCommand& c : paletteCommands()) {
    if (c.word == word || std::ranges::find(c.aliases, word) != c.aliases.end()) return &c;
  }
  return nullptr;
}

namespace {

// The first command whose word begins with the trimmed, lower-cased text.
const paletteCommand* completion(std::string_view text) {
  const std::string t = core::AsciiLower(core::TrimSpace(text));
  // Every word starts with the empty string, so without this check empty text would complete to
  // the first row, connect.
  if (t.empty()) return nullptr;
  for (const paletteCommand& c : paletteCommands()) {
    if (c.word.starts_with(t)) return &c;
  }
  return nullptr;
}

// Tab: a single word that a command begins with becomes that command and
// one blank, ready for its arguments.
void complete(model& m) {
  const auto w = words(m.palette.input.Value());
  // With arguments already typed, replacing the whole input would lose them, so only a lone word
  // is completed: "se" becomes "servers ".
  if (w.size() != 1) return;
  const paletteCommand* c = completion(w.front());
  if (c == nullptr) return;
  m.palette.input.SetValue(std::string(c->word) + " ");
  m.palette.input.CursorEnd();
}

}  // namespace

loop::Cmd handlePaletteKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kPaletteCancel.answers(s)) {
    // The typed text stays in the input on cancel; opening the palette with ":" empties it.
    m.palette.open = false;
    m.palette.input.Blur();
    return {};
  }
  if (kPaletteComplete.answers(s)) {
    complete(m);
    return {};
  }
  if (kPaletteRun.answers(s)) {
    // Copied before Reset empties the input. The palette is closed before the command runs because
    // it stands ahead of the panels in the overlay order and would otherwise keep the keys from
    // one the command opens.
    const std::string line = m.palette.input.Value();
    m.palette.open = false;
    m.palette.input.Blur();
    m.palette.input.Reset();
    return runCommand(m, line);
  }
  return m.palette.input.Update(k);
}

std::string completeCommand(std::string_view text) {
  const paletteCommand* c = completion(text);
  return c != nullptr ? std::string(c->word) : std::string();
}

loop::Cmd runCommand(model& m, std::string_view line) {
  auto w = words(line);
  if (w.empty()) return {};
  const std::string word = core::AsciiLower(w.front());
  // Removes the command word, so handlers find their first argument at index 0.
  w.erase(w.begin());
  const paletteCommand* c = findCommand(word);
  // The exact lookup must come first: "up" is an alias of connect although upgrade begins with it,
  // while "upg" reaches upgrade here.
  if (c == nullptr) c = completion(word);
  if (c == nullptr) return notice("unknown command: " + word, noticeLevel::warning);
  return c->run(m, w);
}

loop::Cmd setByKey(model& m, std::string_view key, std::string_view value) {
  const setting* s = settingFor(key);
  // An unknown key returns before the cursor is moved. This function does not call enterPane; the
  // settings command has done so already.
  if (s == nullptr) return notice("unknown setting: " + std::string(key), noticeLevel::warning);
  focusSettingsRow(m, key);
  return applySetting(m, value, *s);
}

loop::Cmd openSettingsAction(model& m, std::string_view key) {
  const auto a = settingsActionFor(key);
  // An unknown key leaves the pane and the cursor as they were.
  if (!a) return {};
  loop::Cmd shown = enterPane(m, settingsPane);
  focusSettingsRow(m, key);
  // A row may have no operation of its own; then only the pane switch and the cursor move take
  // effect.
  loop::Cmd ran = a->run ? a->run(m) : loop::Cmd{};
  return loop::Batch(std::move(shown), std::move(ran));
}

// The open test reads the flag that handlePaletteKey clears, so closing the palette also gives up
// the keys and the input line.
const overlay paletteOverlay = {
    .name = "palette",
    .open = [](const model& m) { return m.palette.open; },
    .keys = handlePaletteKey,
    .line = [](const model& m) { return m.palette.input.View(); },
    .plain =
        [](const model&) {
          return plainHints({&kPaletteRun, &kPaletteCancel, &kPaletteComplete});
        },
};

}  // namespace veltra::tui

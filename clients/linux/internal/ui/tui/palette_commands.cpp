/*
 * Maps each whole, lower-case palette word to a function and calls it with the model and the
 * arguments. An alias is simply another row with the same effect. Effects that belong to a pane
 * show that pane first, then act on it, and return both commands as one batch. isPaletteWord and
 * runPaletteWord share one lookup, so a word accepted by the first is sure to have an effect in
 * the second.
 */
#include "ui/tui/palette_commands.h"

#include <string>
#include <utility>

#include "ui/tui/effects/actions.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay_ops.h"
#include "ui/tui/palette.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/prefs.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/session.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_page.h"

namespace veltra::tui {

namespace {

using Args = std::vector<std::string>;
using Effect = loop::Cmd (*)(model&, const Args&);

// Without an argument connect receives an empty string, so the words "connect" and "connect x"
// share one effect.
std::string first(const Args& a) { return a.empty() ? std::string() : a.front(); }

// Shows Settings with the focus in it, then runs `op` there: the canary
// re-check of the switch and the operation's own command as one batch.
template <class Op>
loop::Cmd onSettings(model& m, Op&& op) {
  // Two statements, not two arguments of Batch: C++ leaves the order of arguments open, and `op`
  // moves the cursor or opens a panel on a pane that must already be shown.
  loop::Cmd shown = enterPane(m, settingsPane);
  loop::Cmd ran = op();
  return loop::Batch(std::move(shown), std::move(ran));
}

// Opening the panel yields no command of its own, so the batch carries only what showing the pane
// starts.
loop::Cmd plan(model& m, const Args&) {
  return onSettings(m, [&] {
    openPanel(m, planPanel);
    return loop::Cmd{};
  });
}

// The split page opens in every case, and an application is changed only on a full "add x" or
// "remove x". "split add" or "split x y" stops at the open page.
loop::Cmd split(model& m, const Args& a) {
  return onSettings(m, [&] {
    focusSettingsRow(m, "split");
    loop::Cmd opened = openSplit(m);
    if (a.size() < 2 || (a[0] != "add" && a[0] != "remove")) return opened;
    // Only the second word names the application; later ones are ignored.
    return loop::Batch(std::move(opened), a[0] == "add" ? addSplitApp(m, a[1]) : removeSplitApp(m, a[1]));
  });
}

loop::Cmd settings(model& m, const Args& a) {
  return onSettings(m, [&] {
    // Needs a key and a value: "settings" alone, or with only a key, just shows the pane.
    if (a.size() < 2) return loop::Cmd{};
    // The value may hold blanks, so the words after the key are put together again: key, "a", "b"
    // sets "a b". Several blanks typed in a row come out as one.
    std::string value = a[1];
    for (size_t i = 2; i < a.size(); ++i) value += " " + a[i];
    return setByKey(m, a[0], value);
  });
}

loop::Cmd favourite(model& m, const Args& a) {
  // No argument means the server under the cursor, whose identifier comes from the list and is not
  // typed.
  if (a.empty()) return toggleFavourite(m, selectedServerID(m));
  // Typed text, so checked as any other server identifier is.
  if (!validServerID(a.front())) return refuseServerID(a.front());
  return toggleFavourite(m, a.front());
}

loop::Cmd scope(model& m, const Args& a) {
  loop::Cmd shown = enterPane(m, serversPane);
  // Without an argument the scope moves on by one and wraps: with three scopes, 2 becomes (2 + 1)
  // % 3 = 0. The size is cast to int to match m.scope.
  const int next = a.empty() ? (m.scope + 1) % static_cast<int>(scopeKeys.size()) : scopeFromKey(a.front());
  return loop::Batch(std::move(shown), setScope(m, next));
}

loop::Cmd twoFactor(model& m, const Args&) {
  return onSettings(m, [&] {
    // The two-factor row is the second of the signed-in rows, as for the
    // Settings key "t"; signed out the shortcut refuses.
    const auto rows = accountActions(m);
    // Signed out there may be just one row, which is then handed over so that accountShortcut can
    // answer. front() relies on accountActions returning at least one row.
    return accountShortcut(m, rows.size() > 1 ? rows[1] : rows.front());
  });
}

loop::Cmd phrase(model& m, const Args&) {
  // The pane is shown either way, so a signed-out user sees the refusal beside the place to sign
  // in.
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
  // The log is read only when it is being shown; hiding it starts no work.
  m.showLog = !m.showLog;
  return m.showLog ? readSessionLog() : loop::Cmd{};
}

// `run` is a plain function pointer, so a lambda in the table may not capture anything; all it
// needs comes through the model and the arguments.
struct Word {
  std::string_view word;
  Effect run;
};

// The names of paletteCommands and the aliases, each with its effect.
const Word kWords[] = {
    {"connect", [](model& m, const Args& a) { return connect(m, first(a)); }},
    {"up", [](model& m, const Args& a) { return connect(m, first(a)); }},
    {"disconnect", [](model& m, const Args&) { return disconnect(m); }},
    {"down", [](model& m, const Args&) { return disconnect(m); }},
    {"servers", [](model& m, const Args&) { return enterPane(m, serversPane); }},
    {"list", [](model& m, const Args&) { return enterPane(m, serversPane); }},
    {"recent", [](model& m, const Args&) { return enterPane(m, serversPane); }},
    {"home", [](model& m, const Args&) { return enterPane(m, homePane); }},
    {"status", [](model& m, const Args&) { return enterPane(m, homePane); }},
    {"account", [](model& m, const Args&) { return enterPane(m, settingsPane); }},
    {"canary", [](model& m, const Args&) { return enterPane(m, settingsPane); }},
    {"settings", settings},
    {"config", settings},
    {"ping", [](model& m, const Args&) { return fetchLatency(m); }},
    {"favourite", favourite},
    {"fav", favourite},
    {"favorite", favourite},
    {"scope", scope},
    {"refresh", [](model& m, const Args&) { return refresh(m); }},
    {"login", [](model& m, const Args&) { return onSettings(m, [&] { return loginForm(m); }); }},
    {"logout",
     [](model& m, const Args&) { return onSettings(m, [&] { return accountShortcut(m, logoutAction(m)); }); }},
    {"register", [](model& m, const Args&) { return onSettings(m, [&] { return registerForm(m); }); }},
    {"recover", [](model& m, const Args&) { return onSettings(m, [&] { return recoverForm(m); }); }},
    {"phrase", phrase},
    {"2fa", twoFactor},
    {"totp", twoFactor},
    {"passkeys", [](model& m, const Args&) { return onSettings(m, [&] { return openPasskeys(m); }); }},
    {"passkey", [](model& m, const Args&) { return onSettings(m, [&] { return openPasskeys(m); }); }},
    {"devices", [](model& m, const Args&) { return onSettings(m, [&] { return openDevices(m); }); }},
    {"plan", plan},
    {"upgrade", plan},
    {"compat", compat},
    {"compatibility", compat},
    {"split", split},
    {"privacy", [](model& m, const Args&) { return openSettingsAction(m, "privacy"); }},
    {"terms", [](model& m, const Args&) { return openSettingsAction(m, "terms"); }},
    {"support", [](model& m, const Args&) { return openSettingsAction(m, "support"); }},
    {"version", [](model& m, const Args&) { return openSettingsAction(m, "version"); }},
    {"log", toggleLog},
    {"help",
     [](model& m, const Args&) {
       // A toggle: the same word closes the help again.
       m.showHelp = !m.showHelp;
       return loop::Cmd{};
     }},
    // At once: nothing is asked and a tunnel that is up stays up.
    {"quit", [](model&, const Args&) { return loop::Quit(); }},
    {"exit", [](model&, const Args&) { return loop::Quit(); }},
};

// Compares exactly, so callers must pass the word lower-cased and whole. The pointer leads into
// the constant table and stays valid as long as the program runs.
const Word* find(std::string_view word) {
  for (const Word& w : kWords) {
    if (w.word == word) return &w;
  }
  return nullptr;
}

}  // namespace

bool isPaletteWord(std::string_view word) { return find(word) != nullptr; }

loop::Cmd runPaletteWord(model& m, std::string_view word, const std::vector<std::string>& args) {
  // Looks the word up again and does not rely on an earlier isPaletteWord; an unknown word gives
  // an empty command.
  const Word* w = find(word);
  return w != nullptr ? w->run(m, args) : loop::Cmd{};
}

}  // namespace veltra::tui

#include "ui/tui/app/help.h"

#include <string>
#include <string_view>
#include <vector>

#include "ui/tui/app/keys.h"
#include "ui/tui/app/palette.h"
#include "ui/tui/app/panes.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// Every key text fits, so the descriptions start in one column.
constexpr int kKeyCells = 22;

struct KeyRow {
  std::string keys;  // the key text: the bindings' own, joined by " / "
  std::string_view what;
};

// One row may speak for several bindings, so the descriptions are the
// rows' own; only the row about the first row of a list names no binding.
const std::vector<KeyRow>& keyRows() {
  static const std::vector<KeyRow> rows = {
      {helpKeys({&kPaneArrows, &paneDigits(), &kPaneTab}), "switch pane (header)"},
      {helpKeys({&kHeaderDown, &kHeaderEnter}), "move from the header into the pane"},
      {"\u2191 at the first row", "back to the header (also esc)"},
      {helpKeys({&kConnect}), "connect (selected server on the Servers pane)"},
      {helpKeys({&kDisconnect}), "disconnect"},
      {helpKeys({&kRefresh}), "refresh everything"},
      {helpKeys({&kServerFilter}), "filter the server list"},
      {helpKeys({&kServerInfo}), "server details: load, latency, crypto"},
      {helpKeys({&kServerFav}), "toggle favourite"},
      {helpKeys({&kServerScope}), "cycle the list scope: all, favourites, P2P"},
      {helpKeys({&kServerSort}), "cycle the server sort order"},
      {helpKeys({&kServerPing}), "re-measure latency"},
      {helpKeys({&kSplitAdd, &kSplitRemove}), "add or remove a split-tunnel app (Settings \u2192 Split tunnelling)"},
      {helpKeys({&kSignIn, &kSettingsLogout, &kSettingsTwoFactor, &kSettingsPasskeys}),
       "sign in / out, two-factor, passkeys (Settings pane)"},
      {helpKeys({&kSettingsPlan}), "plan: what you pay for, and the checkout (Settings pane)"},
      {helpKeys({&kSettingsDevices}), "registered devices: remove one, or sign out all"},
      {helpKeys({&kToggleLog}), "show the privileged session log"},
      {helpKeys({&kOpenPalette}), "command palette"},
      {helpKeys({&kQuit}), "quit (asks first while busy, connected or blocking)"},
  };
  return rows;
}

std::string keyRow(const KeyRow& r) {
  return "  " + pad(titleStyle.Render(r.keys), kKeyCells) + mutedStyle.Render(r.what);
}

// The command names joined by " · ", wrapped at the screen width when it
// is known (one line otherwise), each line indented by two blanks.
std::vector<std::string> commandLines(int width) {
  constexpr std::string_view sep = " \u00B7 ";
  const int limit = width > 0 ? width : 1 << 20;
  std::vector<std::string> out;
  std::string line = "  ";
  int cells = 2;
  bool empty = true;
  for (const paletteCommand& c : paletteCommands()) {
    const std::string_view name = c.word;
    const int add = static_cast<int>(name.size()) + (empty ? 0 : 3);
    if (!empty && cells + add > limit) {
      out.push_back(mutedStyle.Render(line));
      line = "  ";
      cells = 2;
      empty = true;
    }
    if (!empty) line += sep;
    line += name;
    cells += static_cast<int>(name.size()) + (empty ? 0 : 3);
    empty = false;
  }
  out.push_back(mutedStyle.Render(line));
  return out;
}

}  // namespace

std::string viewHelp(model& m) {
  std::vector<std::string> lines = {headingStyle.Render("  Keys")};
  for (const KeyRow& r : keyRows()) lines.push_back(keyRow(r));
  lines.emplace_back();
  lines.push_back(headingStyle.Render("  Commands"));
  for (auto& l : commandLines(m.screen.width)) lines.push_back(std::move(l));
  lines.emplace_back();
  lines.push_back(dimStyle.Render("  Root actions run through the privilege helper (sudo, doas or pkexec)."));
  lines.push_back(
      dimStyle.Render("  Signing in and the recovery phrase read from the terminal, so they take the screen."));
  return joinLines(lines);
}

// No keys of its own (they keep their meaning beneath it) and no footer
// (the one of the state beneath shows).
const overlay helpOverlay = {
    .name = "help",
    .open = [](const model& m) { return m.shown.help; },
    .view = viewHelp,
};

}  // namespace veltra::tui

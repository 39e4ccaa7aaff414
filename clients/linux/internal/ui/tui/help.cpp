/*
 * Builds the help screen as one string: the key table, the palette's command names and two closing
 * remarks. Only the command list depends on the width, and nothing here limits the height. The
 * command names are read from paletteCommands, while kKeyRows is written by hand, so a changed key
 * binding needs its row changed as well.
 */
#include "ui/tui/help.h"

#include <string>
#include <string_view>

#include "ui/tui/layout.h"
#include "ui/tui/model.h"
#include "ui/tui/palette.h"
#include "ui/tui/theme.h"

namespace veltra::tui {

namespace {

// Every key text fits, so the descriptions start in one column.
constexpr int kKeyCells = 22;

struct KeyRow {
  std::string_view keys;
  std::string_view what;
};

constexpr KeyRow kKeyRows[] = {
    {"\u2190\u2192 / 1-3 / tab", "switch pane (header)"},
    {"\u2193 / enter", "move from the header into the pane"},
    {"\u2191 at the first row", "back to the header (also esc)"},
    {"c", "connect (selected server on the Servers pane)"},
    {"d", "disconnect"},
    {"r", "refresh everything"},
    {"/", "filter the server list"},
    {"i", "server details: load, latency, crypto"},
    {"f", "toggle favourite"},
    {"F", "cycle the list scope: all, favourites, P2P"},
    {"o", "cycle the server sort order"},
    {"p", "re-measure latency"},
    {"a / x", "add or remove a split-tunnel app (Settings \u2192 Split tunnelling)"},
    {"l / o / t / p", "sign in / out, two-factor, passkeys (Settings pane)"},
    {"u", "plan: what you pay for, and the checkout (Settings pane)"},
    {"D", "registered devices: remove one, or sign out all"},
    {"L", "show the privileged session log"},
    {":", "command palette"},
    {"q", "quit (asks first while busy, connected or blocking)"},
};

std::string keyRow(const KeyRow& r) {
  return "  " + pad(titleStyle.Render(r.keys), kKeyCells) + mutedStyle.Render(r.what);
}

// The command names joined by " · ", wrapped at the screen width when it
// is known (one line otherwise), each line indented by two blanks.
std::vector<std::string> commandLines(int width) {
  constexpr std::string_view sep = " \u00B7 ";
  // An unknown width becomes a limit of 1048576 cells, which keeps the names on one line.
  const int limit = width > 0 ? width : 1 << 20;
  std::vector<std::string> out;
  std::string line = "  ";
  int cells = 2;
  bool empty = true;
  for (const paletteCommand& c : paletteCommands()) {
    const std::string_view name = c.word;
    // The separator counts as 3 cells, not sep.size(), because its middle dot takes two bytes in
    // UTF-8. Names are counted in bytes, which equals cells only while they are plain ASCII.
    const int add = static_cast<int>(name.size()) + (empty ? 0 : 3);
    // At width 20, a 7-cell name brings the line to 9; a 10-cell name would add 13 and reach 22,
    // so it starts a new line. A name too long for any line still goes out, alone and over the
    // limit, without a blank line before it.
    if (!empty && cells + add > limit) {
      out.push_back(mutedStyle.Render(line));
      line = "  ";
      cells = 2;
      empty = true;
    }
    if (!empty) line += sep;
    line += name;
    // Worked out again instead of using add, because a wrap has just set empty and the separator
    // no longer counts.
    cells += static_cast<int>(name.size()) + (empty ? 0 : 3);
    empty = false;
  }
  // The loop pushes a line only when it wraps, so the last one is added here.
  out.push_back(mutedStyle.Render(line));
  return out;
}

}  // namespace

std::string viewHelp(model& m) {
  std::vector<std::string> lines = {headingStyle.Render("  Keys")};
  for (const KeyRow& r : kKeyRows) lines.push_back(keyRow(r));
  lines.emplace_back();
  lines.push_back(headingStyle.Render("  Commands"));
  for (auto& l : commandLines(m.width)) lines.push_back(std::move(l));
  lines.emplace_back();
  lines.push_back(dimStyle.Render("  Root actions run through the privilege helper (sudo, doas or pkexec)."));
  lines.push_back(
      dimStyle.Render("  Signing in and the recovery phrase read from the terminal, so they take the screen."));
  return joinLines(lines);
}

}  // namespace veltra::tui

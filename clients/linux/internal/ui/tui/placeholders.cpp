// Stand-ins for the panes, overlays and keys that later files build. Each
// definition here goes when the file that owns it lands; the stand-ins keep
// the program whole meanwhile and draw only what helps to find one's way.
#include <algorithm>
#include <string>

#include "platform/cells/width.h"
#include "ui/tui/actions.h"
#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/servers.h"
#include "ui/tui/theme.h"
#include "ui/tui/views.h"

namespace veltra::tui {

namespace {

// Ends every heading line with a newline, so a view can append its own rows directly.
std::string placeholder(std::string_view title, std::string_view note) {
  std::string out;
  for (const auto& l : heading(title, "", note)) out += l + "\n";
  return out;
}

}  // namespace

// Home pane: a summary until the hero and the Connection card land.
std::string viewHome(model& m) {
  std::string out = placeholder("Home", "");
  std::string where;
  // The order of the tests decides what is shown: a lookup under way hides an earlier error or
  // country, and an error hides a country that is still held. The country is labelled "exit" while
  // the tunnel is up and "you" otherwise.
  if (m.whoLoading) {
    where = dimStyle.Render("locating\u2026");
  } else if (m.whoErr) {
    where = warnStyle.Render("cannot reach the API");
  } else if (m.who && !m.who->Country.empty()) {
    where = dimStyle.Render(m.link.Up ? "exit  " : "you  ") + valueStyle.Render(m.who->Country);
  } else {
    where = dimStyle.Render("country unknown");
  }
  out += "  " + where + "\n";
  // Independent of the line above: an address still held is shown even during a lookup or after an
  // error, and a dash stands in when there is none. The brackets are needed because ?: binds more
  // loosely than +.
  out += "  " + labelStyle.Render("Public IP ") +
         (m.who && !m.who->IP.empty() ? valueStyle.Render(m.who->IP) : dimStyle.Render("\u2014")) + "\n";
  // Needs both a link that is up and an address, so the row never appears with an empty value.
  if (m.link.Up && !m.link.Addr.empty()) out += "  " + labelStyle.Render("Tunnel    ") + valueStyle.Render(m.link.Addr);
  return out;
}

std::string viewServers(model& m) {
  std::string out = placeholder("Servers", m.serversLoading ? "loading\u2026" : "");
  // The error goes above the list and does not replace it, so servers already loaded stay visible
  // and selectable after a failed load.
  if (m.serversErr) out += "  " + errStyle.Render(m.serversErr->Message()) + "\n";
  for (size_t i = 0; i < m.servers.size(); ++i) {
    out += rowRender(m, "  " + m.servers[i].ID, static_cast<int>(i) == m.cursor) + "\n";
  }
  return out;
}

std::string viewSettings(model&) { return placeholder("Settings", ""); }
std::string viewHelp(model&) { return placeholder("Help", ""); }
std::string viewForm(model&) { return placeholder("Form", ""); }
std::string viewPanel(model&) { return placeholder("Panel", ""); }
std::string viewPasskeys(model&) { return placeholder("Passkeys", ""); }
std::string viewDevices(model&) { return placeholder("Devices", ""); }
std::string viewServerDetail(model&) { return placeholder("Server", ""); }
std::string viewSplit(model&) { return placeholder("Split tunnelling", ""); }

std::vector<std::string> formHints(const model&) { return {key("esc", "cancel")}; }
std::vector<std::string> panelHints(const model&) { return {key("esc", "back")}; }

void clampCursor(model& m) {
  // The inner max keeps the upper bound at 0 for an empty list; n - 1 would be -1 there, and
  // std::clamp is undefined when its upper bound lies below the lower. With three servers the
  // cursor stays within 0 to 2.
  const int n = static_cast<int>(m.servers.size());
  m.cursor = std::clamp(m.cursor, 0, std::max(0, n - 1));
}

// The handlers of the panes and overlays the key dispatch hands keys to.
loop::Cmd handleChoiceKey(model&, const loop::Key&) { return {}; }
// Here and in the other empty handlers the key is taken and nothing follows from it.
loop::Cmd handleEditorKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleFormKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleSplitInput(model&, const loop::Key&) { return {}; }
loop::Cmd handleSplitKey(model&, const loop::Key&) { return {}; }
// Esc and Enter both close the palette, so there is always a way out; other keys are dropped and
// no line is run.
loop::Cmd handlePaletteKey(model& m, const loop::Key& k) {
  if (k.String() == "esc" || k.String() == "enter") m.paletteOpen = false;
  return {};
}
loop::Cmd handlePanelKey(model&, const loop::Key&) { return {}; }
loop::Cmd handlePasskeyKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleDeviceKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleDetailKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleServersKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  // The cursor may leave the list for a moment and clampCursor brings it back: "k" on row 0 gives
  // -1, then 0. The list therefore stops at its ends and does not wrap.
  if (s == "down" || s == "j") ++m.cursor;
  if (s == "up" || s == "k") --m.cursor;
  clampCursor(m);
  return {};
}
loop::Cmd handleSettingsKey(model&, const loop::Key&) { return {}; }

loop::Cmd loginForm(model&) { return {}; }
std::string selectedServerID(const model& m) {
  // Empty means no selection: another pane is shown, the list is empty or the cursor lies outside
  // it. The sign is tested before the cast below, which would turn a negative cursor into a huge
  // index.
  if (m.current != serversPane || m.cursor < 0 || m.cursor >= static_cast<int>(m.servers.size())) return "";
  return m.servers[static_cast<size_t>(m.cursor)].ID;
}
// Puts the Settings cursor back on the row kept in compatReturn, so that field has to be set
// before compatOpen is.
void closeCompat(model& m) {
  m.compatOpen = false;
  m.setCursor = m.compatReturn;
}

// The tunnel actions, until they land.
loop::Cmd connect(model&, const std::string&) { return {}; }
loop::Cmd disconnect(model&) { return {}; }
loop::Cmd refresh(model&) { return {}; }
// Both ways of quitting give the same command at once, with no question and no wait in between.
loop::Cmd requestQuit(model&) { return loop::Quit(); }
loop::Cmd quitAfterTeardown(model&) { return loop::Quit(); }

}  // namespace veltra::tui

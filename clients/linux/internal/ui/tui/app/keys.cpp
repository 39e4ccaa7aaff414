#include "ui/tui/app/keys.h"

#include "ui/tui/app/home.h"
#include "ui/tui/app/panes.h"
#include "ui/tui/effects/actions.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/flows/signin.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/pane.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// The current pane's content handler; a pane without content takes no keys.
loop::Cmd paneKey(model& m, const loop::Key& k) {
  const pane& p = shownPane(m);
  return p.keys != nullptr ? p.keys(m, k) : loop::Cmd{};
}

// q and esc first hide what covers the pane: the help screen, drawn over
// every pane, and the session log, drawn on Home only. A log flag left on
// elsewhere (a privileged action sets it wherever it starts) hides nothing,
// so there the keys do their own work at once.
bool hideHelpAndLog(model& m) {
  const bool logDrawn = m.shown.log && showing(m, homePane);
  if (!m.shown.help && !logDrawn) return false;
  m.shown.help = false;
  m.shown.log = false;
  return true;
}

// The keys that act wherever the focus is. Sets `handled` when `s` is one.
loop::Cmd globalKey(model& m, const std::string& s, bool& handled) {
  handled = true;
  if (const pane* p = paneForKey(s)) return selectPane(m, *p);
  if (kPaneArrows.answers(s) || kPaneTab.answers(s)) {
    return selectPane(m, paneIndex(shownPane(m)) + (s == "tab" || s == "right" ? 1 : -1));
  }
  if (kOpenPalette.answers(s)) {
    m.palette.open = true;
    m.palette.input.Reset();
    return m.palette.input.Focus();
  }
  if (kToggleHelp.answers(s)) {
    m.shown.help = !m.shown.help;
    return {};
  }
  if (kToggleLog.answers(s)) {
    m.shown.log = !m.shown.log;
    return m.shown.log ? readSessionLog() : loop::Cmd{};
  }
  if (kConnect.answers(s)) return connect(m, selectedServerID(m));
  if (kDisconnect.answers(s)) return disconnect(m);
  if (kSignIn.answers(s)) return loginForm(m);
  if (kRefresh.answers(s)) return refresh(m);
  if (kQuit.answers(s)) return hideHelpAndLog(m) ? loop::Cmd{} : requestQuit(m);
  if (kToHeader.answers(s)) {
    if (hideHelpAndLog(m)) return {};
    if (m.settings.compatOpen && showing(m, settingsPane)) {
      closeCompat(m);
    } else {
      m.screen.focus = headerFocus;
    }
    return {};
  }
  handled = false;
  return {};
}

}  // namespace

loop::Cmd handleKey(model& m, const loop::Key& k) {
  if (k.type == loop::KeyType::kCtrlC) {
    // With a question open the program ends at once and its action does not
    // run: a tunnel that is up stays up.
    return m.question.text.empty() ? requestQuit(m) : loop::Quit();
  }
  if (const overlay* o = keyOwner(m)) return o->keys(m, k);
  bool handled = false;
  loop::Cmd c = globalKey(m, k.String(), handled);
  if (handled) return c;
  if (m.screen.focus == headerFocus) return handleTabsKey(m, k);
  return paneKey(m, k);
}

loop::Cmd handleTabsKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kHeaderDown.answers(s) || kHeaderEnter.answers(s)) {
    if (navigable(shownPane(m))) m.screen.focus = contentFocus;
    return {};
  }
  if (kHeaderUp.answers(s)) return {};
  return paneKey(m, k);
}

}  // namespace veltra::tui

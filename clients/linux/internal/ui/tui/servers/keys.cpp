#include "ui/tui/servers/keys.h"

#include <string>

#include "ui/tui/effects/actions.h"
#include "ui/tui/model.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/prefs.h"
#include "ui/tui/servers/servers.h"

namespace veltra::tui {

namespace {

loop::Cmd moveTo(model& m, int cursor) {
  m.cursor = cursor;
  clampCursor(m);
  return {};
}

}  // namespace

loop::Cmd handleServersKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  const int n = static_cast<int>(derivedList(m).size());
  if (s == "k" || s == "up") {
    if (m.cursor > 0) return moveTo(m, m.cursor - 1);
    m.focus = headerFocus;
    return {};
  }
  if (s == "j" || s == "down") return moveTo(m, m.cursor + 1);
  if (s == "g" || s == "home") return moveTo(m, 0);
  if (s == "G" || s == "end") return moveTo(m, n - 1);
  if (s == "pgup") return moveTo(m, m.cursor - serverRows(m));
  if (s == "pgdown") return moveTo(m, m.cursor + serverRows(m));
  if (s == "i") {
    m.detail = n > 0;
    return {};
  }
  if (s == "o") return setSort(m, m.sortIndex + 1);
  if (s == "F") return setScope(m, (m.scope + 1) % 3);
  if (s == "/") {
    m.filtering = true;
    return m.filter.Focus();
  }
  if (s == "f") return toggleFavourite(m, selectedServerID(m));
  if (s == "enter") return connect(m, selectedServerID(m));
  if (s == "p") return fetchLatency(m);  // none while a sweep runs or before a list came
  return {};
}

loop::Cmd handleDetailKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (s == "c" || s == "enter") {
    const std::string id = selectedServerID(m);
    m.detail = false;
    return connect(m, id);
  }
  if (s == "f") return toggleFavourite(m, selectedServerID(m));
  if (s == "j" || s == "down") return moveTo(m, m.cursor + 1);
  if ((s == "k" || s == "up") && m.cursor > 0) return moveTo(m, m.cursor - 1);
  if (s == "p") return fetchLatency(m);  // none while a sweep runs or before a list came
  if (s == "i" || s == "q" || s == "esc") m.detail = false;
  return {};
}

loop::Cmd handleFilterKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (s == "esc" || s == "enter") {
    m.filtering = false;
    if (s == "esc") m.filter.Reset();
    m.filter.Blur();
    clampCursor(m);
    return {};
  }
  loop::Cmd c = m.filter.Update(k);
  m.cursor = 0;
  return c;
}

}  // namespace veltra::tui

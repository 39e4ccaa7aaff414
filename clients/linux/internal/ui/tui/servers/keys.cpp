/*
 * Turns key names into changes of m.list and into commands for the list, the detail card and the
 * filter input. The three handlers share one cursor, an index into the derived list, so a key that
 * moves it or changes which rows match must leave it in range. An empty command means the key
 * needed nothing beyond the model, or had no meaning here.
 */
#include "ui/tui/servers/keys.h"

#include <string>

#include "ui/tui/effects/actions.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/overlay.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/prefs.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

loop::Cmd handleServersKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  const int n = static_cast<int>(derivedList(m).size());
  if (auto st = stepCursor(s, m.list.cursor, n, serverRows(m), {.edges = true, .pages = true})) {
    // Moving up from the first row leaves the cursor where it is and hands the focus to the
    // header.
    if (st->atTop) {
      m.screen.focus = headerFocus;
    } else {
      m.list.cursor = clampIndex(st->to, n);
    }
    return {};
  }
  if (kServerInfo.answers(s)) {
    // With no rows there is no server to describe, so the card stays closed.
    m.list.detail = n > 0;
    return {};
  }
  // The index may be one past the last order; setSort brings it round to 0.
  if (kServerSort.answers(s)) return setSort(m, m.list.sortIndex + 1);
  if (kServerScope.answers(s)) return setScope(m, (m.list.scope + 1) % 3);
  if (kServerFilter.answers(s)) {
    m.list.filtering = true;
    return m.list.filter.Focus();
  }
  if (kServerFav.answers(s)) return toggleFavourite(m, cursorServerID(m));
  if (kServerConnect.answers(s)) return connect(m, cursorServerID(m));
  if (kServerPing.answers(s)) return fetchLatency(m);  // none while a sweep runs or before a list came
  return {};
}

loop::Cmd handleDetailKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kDetailConnect.answers(s)) {
    const std::string id = cursorServerID(m);
    // Closed before connecting, so the card is gone whatever connect returns.
    m.list.detail = false;
    return connect(m, id);
  }
  if (kServerFav.answers(s)) return toggleFavourite(m, cursorServerID(m));
  // Up on the first row does nothing: the card keeps the keys.
  const int n = static_cast<int>(derivedList(m).size());
  if (auto st = stepCursor(s, m.list.cursor, n)) {
    if (!st->atTop) m.list.cursor = clampIndex(st->to, n);
    return {};
  }
  if (kServerPing.answers(s)) return fetchLatency(m);  // none while a sweep runs or before a list came
  if (kDetailBack.answers(s)) m.list.detail = false;
  return {};
}

std::vector<std::string> detailHints(const model&) {
  return hints({&kDetailConnect, &kServerFav, &kServerPing, &kDetailBack});
}

loop::Cmd handleFilterKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kFilterClear.answers(s) || kFilterApply.answers(s)) {
    m.list.filtering = false;
    // Both keys end the input, but only the clearing one drops the text.
    if (kFilterClear.answers(s)) m.list.filter.Reset();
    m.list.filter.Blur();
    clampCursor(m);
    return {};
  }
  loop::Cmd c = m.list.filter.Update(k);
  // An edit can change which rows match, so the old index could point at another server or past
  // the end.
  m.list.cursor = 0;
  return c;
}

const overlay filterOverlay = {
    .name = "filter",
    .open = [](const model& m) { return m.list.filtering; },
    .keys = handleFilterKey,
    .line = [](const model& m) { return m.list.filter.View(); },
    .plain =
        [](const model&) {
          return plainHints({&kFilterApply, &kFilterClear});
        },
};

}  // namespace veltra::tui

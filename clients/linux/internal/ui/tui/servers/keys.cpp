#include "ui/tui/servers/keys.h"

#include <string>

#include "ui/tui/cursor.h"
#include "ui/tui/effects/actions.h"
#include "ui/tui/model.h"
#include "ui/tui/overlay.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/prefs.h"
#include "ui/tui/servers/servers.h"

namespace veltra::tui {

loop::Cmd handleServersKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  const int n = static_cast<int>(derivedList(m).size());
  if (auto st = stepCursor(s, m.cursor, n, serverRows(m), {.edges = true, .pages = true})) {
    if (st->atTop) {
      m.focus = headerFocus;
    } else {
      m.cursor = clampIndex(st->to, n);
    }
    return {};
  }
  if (kServerInfo.answers(s)) {
    m.detail = n > 0;
    return {};
  }
  if (kServerSort.answers(s)) return setSort(m, m.sortIndex + 1);
  if (kServerScope.answers(s)) return setScope(m, (m.scope + 1) % 3);
  if (kServerFilter.answers(s)) {
    m.filtering = true;
    return m.filter.Focus();
  }
  if (kServerFav.answers(s)) return toggleFavourite(m, selectedServerID(m));
  if (kServerConnect.answers(s)) return connect(m, selectedServerID(m));
  if (kServerPing.answers(s)) return fetchLatency(m);  // none while a sweep runs or before a list came
  return {};
}

loop::Cmd handleDetailKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kDetailConnect.answers(s)) {
    const std::string id = selectedServerID(m);
    m.detail = false;
    return connect(m, id);
  }
  if (kServerFav.answers(s)) return toggleFavourite(m, selectedServerID(m));
  // Up on the first row does nothing: the card keeps the keys.
  const int n = static_cast<int>(derivedList(m).size());
  if (auto st = stepCursor(s, m.cursor, n)) {
    if (!st->atTop) m.cursor = clampIndex(st->to, n);
    return {};
  }
  if (kServerPing.answers(s)) return fetchLatency(m);  // none while a sweep runs or before a list came
  if (kDetailBack.answers(s)) m.detail = false;
  return {};
}

std::vector<std::string> detailHints(const model&) {
  return hints({&kDetailConnect, &kServerFav, &kServerPing, &kDetailBack});
}

loop::Cmd handleFilterKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  if (kFilterClear.answers(s) || kFilterApply.answers(s)) {
    m.filtering = false;
    if (kFilterClear.answers(s)) m.filter.Reset();
    m.filter.Blur();
    clampCursor(m);
    return {};
  }
  loop::Cmd c = m.filter.Update(k);
  m.cursor = 0;
  return c;
}

const overlay filterOverlay = {
    .name = "filter",
    .open = [](const model& m) { return m.filtering; },
    .keys = handleFilterKey,
    .line = [](const model& m) { return m.filter.View(); },
    .plain =
        [](const model&) {
          return plainHints({&kFilterApply, &kFilterClear});
        },
};

}  // namespace veltra::tui

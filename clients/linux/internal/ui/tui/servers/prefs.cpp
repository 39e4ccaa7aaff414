/*
 * Each function changes the model or the config in memory first, then saves, then answers with a
 * notice. A failed save returns early, so toggleFavourite reaches the account push only after a
 * good one. Without a config the scope and the sort still change in the list, while
 * toggleFavourite does nothing.
 */
#include "ui/tui/servers/prefs.h"

#include <algorithm>
#include <map>

#include "config/config.h"
#include "core/json.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/notice.h"
#include "ui/tui/save.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

loop::Cmd setScope(model& m, int scope) {
  m.list.scope = scope;
  m.list.cursor = 0;
  if (m.run.cfg != nullptr) m.run.cfg->ServerFilter = std::string(scopeKey(scope));
  if (auto st = saveSettings(m); !st) return notice("save server filter: " + st.error().Message(), noticeLevel::error);
  return notice("showing " + std::string(scopeLabel(scope)), noticeLevel::info);
}

loop::Cmd setSort(model& m, int index) {
  const int n = static_cast<int>(sortKeys.size());
  // A C++ remainder keeps the sign of the dividend, so n is added before the second modulo: with
  // four keys -1 gives 3 and 6 gives 2.
  m.list.sortIndex = (index % n + n) % n;
  m.list.cursor = 0;
  // sortKey reads m.list.sortIndex, so the index has to be set before this.
  if (m.run.cfg != nullptr) m.run.cfg->ServerSort = std::string(sortKey(m));
  if (auto st = saveSettings(m); !st) return notice("save server sort: " + st.error().Message(), noticeLevel::error);
  return notice("sorted by " + std::string(sortKey(m)), noticeLevel::info);
}

loop::Cmd toggleFavourite(model& m, const std::string& id) {
  if (id.empty() || m.run.cfg == nullptr) return {};
  auto& favs = m.run.cfg->FavoriteServers;
  const auto gone = std::remove(favs.begin(), favs.end(), id);
  // Taken before the erase, which invalidates gone.
  const bool removed = gone != favs.end();
  favs.erase(gone, favs.end());
  if (!removed) favs.push_back(id);
  if (auto st = saveSettings(m); !st) return notice("save favourites: " + st.error().Message(), noticeLevel::error);
  loop::Cmd told = notice(id + (removed ? " removed from favourites" : " added to favourites"), noticeLevel::success);
  core::Json list = core::Json::array();
  for (const auto& f : favs) list.push_back(f);
  return loop::Batch(std::move(told), syncSettings(m, {{"favorite_servers", std::move(list)}}));
}

}  // namespace veltra::tui

/*
 * Builds the visible server list from the model on demand. derivedList drops the servers outside
 * the scope or the filter, sorts the others with sortList and hands them to hoistRecent. The
 * selection and the cursor clamp work on that same result, so a cursor index means the same row in
 * each of them. The settings are reached through m.run.cfg, and a null config counts as no
 * favourites and no recent servers.
 */
#include "ui/tui/servers/servers.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "config/config.h"
#include "core/text.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/layout.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// Folds A to Z only; other bytes, those of UTF-8 sequences included, pass through unchanged.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the lower-cased `hay` holds `needle` (already lower-cased),
// without building the lower-cased copy: a filter keystroke walks every
// server of a fleet of thousands.
bool containsFolded(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lowerASCII(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The online check comes first, so even a favourite is hidden while it is offline. A scope other
// than 1 or 2 lets every online server through.
bool inScope(const model& m, const models::ServerInfo& s, const std::unordered_set<std::string_view>& favs) {
  if (!s.Online) return false;
  if (m.list.scope == 1) return favs.contains(s.ID);
  if (m.list.scope == 2) return s.P2PEnabled;
  return true;
}

bool matches(const models::ServerInfo& s, std::string_view needle) {
  return needle.empty() || containsFolded(s.City, needle) || containsFolded(s.Location, needle) ||
         containsFolded(s.ID, needle);
}

using List = std::vector<const models::ServerInfo*>;

// Stable sorts by one key each; text compares by byte value, so capitals
// come before small letters.
void sortList(const model& m, List& list) {
  const std::string_view key = sortKey(m);
  if (key == "load") {
    // Being stable, the sort leaves servers of equal load in the order of m.list.servers, so they
    // do not swap places between redraws.
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->Load < b->Load; });
  } else if (key == "name") {
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->City < b->City; });
  } else if (key == "latency") {
    // The weights looked up once per server, not once per comparison.
    std::vector<std::pair<int64_t, const models::ServerInfo*>> weighted;
    weighted.reserve(list.size());
    for (auto* s : list) weighted.emplace_back(latencyOrder(m, s->ID), s);
    std::stable_sort(weighted.begin(), weighted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = weighted[i].second;
  } else {
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) {
      if (a->Location != b->Location) return a->Location < b->Location;
      return a->City < b->City;
    });
  }
}

const std::vector<std::string>& recentIDs(const model& m) {
  // Gives the function something to return a reference to when there is no config.
  static const std::vector<std::string> none;
  return m.run.cfg != nullptr ? m.run.cfg->RecentServers : none;
}

}  // namespace

std::unordered_set<std::string_view> favouriteSet(const model& m) {
  std::unordered_set<std::string_view> out;
  // The views point into the strings of FavoriteServers, so the set must not be used after that
  // list changes.
  if (m.run.cfg != nullptr) out.insert(m.run.cfg->FavoriteServers.begin(), m.run.cfg->FavoriteServers.end());
  return out;
}

std::string_view sortKey(const model& m) { return sortKeyAt(m.list.sortIndex); }

int64_t latencyOrder(const model& m, const std::string& id) {
  const auto it = m.list.latency.find(id);
  // A stored 0 is treated like a missing entry; otherwise it would sort as the fastest server.
  return it != m.list.latency.end() && it->second >= 1 ? it->second : kUnmeasuredLatency;
}

List derivedList(const model& m) {
  // Lower-cased once here, because containsFolded folds only the text it searches, not the needle.
  const std::string needle = core::AsciiLower(core::TrimSpace(m.list.filter.Value()));
  const auto favs = favouriteSet(m);
  List list;
  for (const auto& s : m.list.servers) {
    if (inScope(m, s, favs) && matches(s, needle)) list.push_back(&s);
  }
  sortList(m, list);
  // Hoisting has to follow the sort: the servers that are not recent keep the order they arrive
  // in.
  return hoistRecent(std::move(list), recentIDs(m));
}

std::vector<models::ServerInfo> filteredServers(const model& m) {
  std::vector<models::ServerInfo> out;
  for (auto* s : derivedList(m)) out.push_back(*s);
  return out;
}

List hoistRecent(List list, const std::vector<std::string>& recent) {
  if (recent.empty() || list.empty()) return list;
  std::unordered_map<std::string_view, size_t> place;
  // A later position overwrites an earlier one. For zrh, par, zrh the places are zrh 2 and par 1,
  // so par is shown first.
  for (size_t i = 0; i < recent.size(); ++i) place[recent[i]] = i;
  List first, rest;
  for (auto* s : list) (place.contains(s->ID) ? first : rest).push_back(s);
  // Each id in first was found in place above, so operator[] only reads here and inserts nothing.
  std::stable_sort(first.begin(), first.end(), [&](auto* a, auto* b) { return place[a->ID] < place[b->ID]; });
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// Counts from the top and stops at the first row that is not recent. This relies on hoistRecent
// having put the recent servers in front, so the list passed in must come from derivedList.
int recentCount(const model& m, const List& list) {
  const auto& recent = recentIDs(m);
  if (recent.empty()) return 0;
  const std::unordered_set<std::string_view> ids(recent.begin(), recent.end());
  int n = 0;
  while (n < static_cast<int>(list.size()) && ids.contains(list[static_cast<size_t>(n)]->ID)) ++n;
  return n;
}

int recentCount(const model& m) { return recentCount(m, derivedList(m)); }

std::optional<models::ServerInfo> selectedServer(const model& m) {
  const List list = derivedList(m);
  // The cursor can be past the end when the list has just shrunk, for example after another filter
  // letter, until clampCursor runs.
  if (m.list.cursor < 0 || m.list.cursor >= static_cast<int>(list.size())) return std::nullopt;
  // Returned as a copy, so the caller's record does not depend on m.list.servers staying
  // unchanged.
  return *list[static_cast<size_t>(m.list.cursor)];
}

std::string cursorServerID(const model& m) {
  auto s = selectedServer(m);
  return s ? s->ID : std::string();
}

void clampCursor(model& m) { m.list.cursor = clampIndex(m.list.cursor, static_cast<int>(derivedList(m).size())); }

// A body of 2 lines would leave 0 rows, which the max raises to 1.
int serverRows(const model& m) { return std::max(1, bodyHeight(m) - 2); }

}  // namespace veltra::tui

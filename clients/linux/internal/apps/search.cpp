// Ranked search over the index, cheap enough for every key press: one pass
// of lower-casing and substring tests.

#include <algorithm>

#include "apps/apps.h"
#include "core/text.h"
#include "platform/cells/utf8.h"

namespace veltra::apps {
namespace {

// 0 to 4, best first; -1 for no match.
int rank(const Entry& e, std::string_view q) {
  // Expects q already trimmed and in lower case, as Search passes it. The first test that holds
  // decides, so the order of the tests is the ranking: for "fire", the command firefox gives 1 and
  // never reaches the tests on the name.
  const std::string command = platform::cells::Lower(e.Command);
  const std::string name = platform::cells::Lower(e.Name);
  if (command == q) return 0;
  if (command.starts_with(q)) return 1;
  if (name.starts_with(q)) return 2;
  if (command.find(q) != std::string::npos) return 3;
  if (name.find(q) != std::string::npos) return 4;
  return -1;
}

// Points into the caller's vector, so only the entries returned are copied; valid just during the
// call.
struct scored {
  const Entry* entry;
  int rank;
};

}  // namespace

std::vector<Entry> Search(const std::vector<Entry>& entries, std::string_view query, int limit) {
  const std::string q = platform::cells::Lower(core::TrimSpace(query));
  // An empty query would match everything, and a negative limit would become a huge size_t in the
  // cast below.
  if (q.empty() || limit < 1) return {};
  std::vector<scored> matches;
  for (const auto& e : entries) {
    if (int r = rank(e, q); r >= 0) matches.push_back({&e, r});
  }
  // Entries equal in rank, kind and command keep their input order.
  std::stable_sort(matches.begin(), matches.end(), [](const scored& a, const scored& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    const bool a_desktop = a.entry->Kind == Kind::kDesktop, b_desktop = b.entry->Kind == Kind::kDesktop;
    if (a_desktop != b_desktop) return a_desktop;
    return a.entry->Command < b.entry->Command;
  });
  const size_t n = std::min(matches.size(), static_cast<size_t>(limit));
  std::vector<Entry> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(*matches[i].entry);
  return out;
}

}  // namespace veltra::apps

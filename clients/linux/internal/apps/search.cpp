// Ranked search over the index, cheap enough for every key press: one pass
// of lower-casing and substring tests.

#include <utf8proc.h>

#include <algorithm>

#include "apps/apps.h"
#include "core/text.h"

namespace veltra::apps {
namespace {

// Lower case by code point; bytes that are not valid UTF-8 stay as they
// are, so the query and the entries are folded alike.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out += static_cast<char>(*p);
      ++p;
      --left;
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    }
    p += n;
    left -= n;
  }
  return out;
}

// 0 to 4, best first; -1 for no match.
int rank(const Entry& e, std::string_view q) {
  const std::string command = lower(e.Command);
  const std::string name = lower(e.Name);
  if (command == q) return 0;
  if (command.starts_with(q)) return 1;
  if (name.starts_with(q)) return 2;
  if (command.find(q) != std::string::npos) return 3;
  if (name.find(q) != std::string::npos) return 4;
  return -1;
}

struct scored {
  const Entry* entry;
  int rank;
};

}  // namespace

std::vector<Entry> Search(const std::vector<Entry>& entries, std::string_view query, int limit) {
  const std::string q = lower(core::TrimSpace(query));
  if (q.empty() || limit < 1) return {};
  std::vector<scored> matches;
  for (const auto& e : entries) {
    if (int r = rank(e, q); r >= 0) matches.push_back({&e, r});
  }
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

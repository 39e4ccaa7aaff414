/*
 * Turns a word into its position in scopeKeys or sortKeys, ignoring ASCII case, with 0 for a word
 * that has no match.
 */
#include "ui/tui/scope.h"

#include <string>

#include "core/text.h"

namespace veltra::tui {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

int scopeFromKey(std::string_view key) {
  std::string k = lower(core::TrimSpace(key));
  // Compared after trimming and lowering, so " Favorites " takes this path too.
  if (k == "favorites") k = "favourites";
  for (size_t i = 0; i < scopeKeys.size(); ++i) {
    if (k == scopeKeys[i]) return static_cast<int>(i);
  }
  return 0;
}

int sortIndexFor(std::string_view key) {
  const std::string k = lower(key);
  for (size_t i = 0; i < sortKeys.size(); ++i) {
    if (k == sortKeys[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace veltra::tui

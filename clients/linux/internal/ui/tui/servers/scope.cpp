/*
 * Translates between the indexes the list works with and the words the settings store. An index
 * outside a key table wraps around, while text that matches no key falls back to 0, so an unknown
 * setting still gives a usable choice.
 */
#include "ui/tui/servers/scope.h"

#include <string>

#include "core/text.h"

namespace veltra::tui {

namespace {

// The index modulo n, never negative.
size_t wrap(int i, size_t n) {
  // The size is made signed first; otherwise a negative i would become a huge unsigned number
  // before the modulo. With four keys -1 gives (-1 + 4) % 4 = 3.
  const int m = static_cast<int>(n);
  return static_cast<size_t>(((i % m) + m) % m);
}

}  // namespace

std::string_view scopeKey(int scope) { return scopeKeys[wrap(scope, scopeKeys.size())]; }

std::string_view scopeLabel(int scope) {
  switch (scope) {
    case 1:
      return "favourites only";
    case 2:
      return "P2P only";
    default:
      return "all servers";
  }
}

std::string_view sortKeyAt(int index) { return sortKeys[wrap(index, sortKeys.size())]; }

int scopeFromKey(std::string_view key) {
  std::string k = core::AsciiLower(core::TrimSpace(key));
  // Mapped before the lookup, because the table holds only the other spelling.
  if (k == "favorites") k = "favourites";
  for (size_t i = 0; i < scopeKeys.size(); ++i) {
    if (k == scopeKeys[i]) return static_cast<int>(i);
  }
  return 0;
}

int sortIndexFor(std::string_view key) {
  const std::string k = core::AsciiLower(key);
  for (size_t i = 0; i < sortKeys.size(); ++i) {
    if (k == sortKeys[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace veltra::tui

// The server list's scopes and sort orders as the settings store them.
#pragma once

#include <array>
#include <string_view>

namespace veltra::tui {

inline constexpr std::array<std::string_view, 3> scopeKeys = {"all", "favourites", "p2p"};
inline constexpr std::array<std::string_view, 4> sortKeys = {"country", "load", "latency", "name"};

// The scope's settings key and its label ("all servers", "favourites
// only", "P2P only"); any scope outside the three reads as all servers.
std::string_view scopeKey(int scope);
std::string_view scopeLabel(int scope);
// The sort key at the index, taken modulo the four keys.
std::string_view sortKeyAt(int index);

// The scope of a key, trimmed and in any case ("favorites" counts as
// "favourites"); anything else is 0, all servers.
int scopeFromKey(std::string_view key);
// The position of a sort key compared without regard to case; 0 when none.
int sortIndexFor(std::string_view key);

}  // namespace veltra::tui

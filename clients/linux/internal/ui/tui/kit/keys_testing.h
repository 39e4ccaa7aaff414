// Keys by the names the UI compares, and text typed key by key, for the
// pane and form tests that call a key handler directly.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/loop/key.h"

namespace veltra::tui::testutil {

inline platform::loop::Key Key(std::string_view name) {
  using platform::loop::KeyType;
  static const std::map<std::string_view, KeyType> named = {
      {"enter", KeyType::kEnter},        {"esc", KeyType::kEsc}, {"tab", KeyType::kTab},
      {"shift+tab", KeyType::kShiftTab}, {"up", KeyType::kUp},   {"down", KeyType::kDown},
      {"home", KeyType::kHome},          {"end", KeyType::kEnd}, {"backspace", KeyType::kBackspace}};
  if (auto it = named.find(name); it != named.end()) return platform::loop::NamedKey(it->second);
  if (name.starts_with("ctrl+") && name.size() == 6) {
    platform::loop::Key k;
    k.type = KeyType::kCtrl;
    k.rune = static_cast<char32_t>(name[5]);
    return k;
  }
  return platform::loop::RuneKey(static_cast<char32_t>(static_cast<unsigned char>(name[0])));
}

// Each character of ASCII `text` as one key (a paste arrives so).
template <class F>
void Type(std::string_view text, F&& press) {
  for (char c : text) press(platform::loop::RuneKey(static_cast<char32_t>(static_cast<unsigned char>(c))));
}

}  // namespace veltra::tui::testutil

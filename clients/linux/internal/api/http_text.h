// The character classes of HTTP/1.1's text, shared by the request writer
// and the answer parser.
#pragma once

#include <algorithm>
#include <string_view>

namespace veltra::api {

inline bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A method or a field name: one or more token characters.
inline bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// Field values, reason phrases and chunk extensions: visible characters,
// blanks and bytes above ASCII; no other control character.
inline bool IsFieldText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

}  // namespace veltra::api

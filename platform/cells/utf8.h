// UTF-8 decoding and encoding shared by the terminal libraries.
//
//   char32_t cp;
//   size_t n = cells::DecodeRune(text, i, cp);  // 0: the byte at i is not valid UTF-8
//   cells::AppendRune(out, cp);
//
// Decoding is strict: overlong forms, surrogates, values past U+10FFFF and
// truncated sequences are invalid, so every caller agrees on where a
// character starts and what it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltra::platform::cells {

inline constexpr char32_t kReplacementRune = 0xFFFD;
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Byte length of the valid UTF-8 sequence at s[pos] with its value in `cp`,
// or 0 (and `cp` untouched) when the bytes there are not one.
size_t DecodeRune(std::string_view s, size_t pos, char32_t& cp);

// Length a UTF-8 sequence starting with this byte claims (1 to 4), or 0 for
// a byte that cannot start one.
size_t RuneLengthFromLead(unsigned char lead);

void AppendRune(std::string& out, char32_t cp);
std::string EncodeRunes(std::u32string_view runes);
// Every valid character of `s`; an invalid byte becomes U+FFFD.
std::u32string DecodeRunes(std::string_view s);

// `s` in lower or upper case, character by character ("Côte" -> "CÔTE");
// bytes that are not valid UTF-8 stay as they are, so two texts compared
// after folding both fold alike whatever they hold.
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);

}  // namespace veltra::platform::cells

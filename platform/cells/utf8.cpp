/*
 * Decodes, encodes and case-maps UTF-8 with two primitives: DecodeRune reads one character at a
 * position and AppendRune writes one. The loops built on them advance by the decoded length, or by
 * one byte when it is 0, so bad input cannot stall them. They differ in what a bad byte becomes:
 * DecodeRunes stores U+FFFD for it, while mapRunes, behind Lower and Upper, copies it.
 */
#include "platform/cells/utf8.h"

#include <utf8proc.h>

#include <cstdint>

namespace veltra::platform::cells {
namespace {

template <class Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = DecodeRune(s, i, cp);
    if (n == 0) {
      out.push_back(s[i++]);
      continue;
    }
    // The mapped character may need more or fewer bytes than the original, so it is encoded
    // afresh, while the loop advances by the length read.
    AppendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(cp))));
    i += n;
  }
  return out;
}

}  // namespace

// 0xC0 and 0xC1 could start only overlong forms and 0xF5 upwards would pass U+10FFFF, so they give
// 0, as continuation bytes do.
size_t RuneLengthFromLead(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// `pos` must be below s.size(), because the first byte is read before a length check. For E6 97 A5
// the three parts are 0x6000, 0x5C0 and 0x25, which make U+65E5.
size_t DecodeRune(std::string_view s, size_t pos, char32_t& cp) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[pos + i]); };
  const size_t left = s.size() - pos;
  const uint8_t c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  const size_t n = RuneLengthFromLead(c);
  if (n == 0 || n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  if (n == 2) {
    cp = (char32_t{c} & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (n == 3) {
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    cp = (char32_t{c} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F);
    return 3;
  }
  if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
  cp = (char32_t{c} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 | (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
  return 4;
}

void AppendRune(std::string& out, char32_t cp) {
  // Keeps the output valid UTF-8 whatever number comes in.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementRune;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string EncodeRunes(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (char32_t r : runes) AppendRune(out, r);
  return out;
}

std::u32string DecodeRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = DecodeRune(s, i, cp);
    out.push_back(n ? cp : kReplacementRune);
    i += n ? n : 1;
  }
  return out;
}

std::string Lower(std::string_view s) { return mapRunes(s, utf8proc_tolower); }
std::string Upper(std::string_view s) { return mapRunes(s, utf8proc_toupper); }

}  // namespace veltra::platform::cells

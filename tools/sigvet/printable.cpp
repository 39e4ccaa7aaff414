/*
 * Walks the input from left to right and copies or escapes one unit at a time: an ASCII byte, a
 * whole multi-byte UTF-8 sequence, or a single byte that starts no valid one. SequenceAt tells the
 * last two apart, and Escape writes the replacement text.
 */
#include "tools/sigvet/printable.h"

#include <cstdint>
#include <cstdio>

namespace veltra::sigvet {
namespace {

// The length of the valid, shortest-form UTF-8 sequence of a scalar value
// at s[i], or 0; `cp` gets its code point.
size_t SequenceAt(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t c = b(0);
  size_t n;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3Fu);
  }
  // `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void Escape(std::string& out, const char* form, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

}  // namespace

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        Escape(out, "\\x%02x", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = SequenceAt(s, i, cp);
    if (n == 0) {
      Escape(out, "\\x%02x", c);
      // Only the offending byte is consumed, so C3 41 becomes "\xc3" followed by a plain "A".
      ++i;
    } else if (cp < 0xA0) {
      Escape(out, "\\u%04x", cp);
      i += n;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace veltra::sigvet

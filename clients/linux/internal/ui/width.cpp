/*
 * Measures, strips, pads and cuts console text by walking it from left to right. At each position
 * SGRLengthAt is asked first, and a sequence it recognises is skipped or copied whole. Where code
 * points matter, ValidRuneLength then sizes the next one, its 0 meaning a step of one byte. Each
 * step thus moves on by at least one byte, which ends the loops.
 */
#include "ui/width.h"

#include <cstdint>

#include "ui/color.h"

namespace veltra::ui {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Byte length of the valid UTF-8 sequence at s[pos], or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// are invalid, as are truncated sequences).
size_t ValidRuneLength(std::string_view s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[pos + i]); };
  const size_t left = s.size() - pos;
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  // b does not check bounds, so i < left has to come first; a sequence cut off by the end of s is
  // thereby invalid.
  const auto cont = [&](size_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

size_t SGRLengthAt(std::string_view s, size_t pos) {
  if (pos + 1 >= s.size() || s[pos] != '\033' || s[pos + 1] != '[') return 0;
  for (size_t i = pos + 2; i < s.size(); ++i) {
    const char c = s[i];
    // For ESC[31m at pos 0 the m is at i = 4, which gives a length of 5.
    if (c == 'm') return i + 1 - pos;
    if (!((c >= '0' && c <= '9') || c == ';')) return 0;
  }
  return 0;
}

std::string StripANSI(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t n = SGRLengthAt(s, i)) {
      i += n;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

int VisibleWidth(std::string_view s) {
  int count = 0;
  for (size_t i = 0; i < s.size();) {
    if (size_t n = SGRLengthAt(s, i)) {
      i += n;
      continue;
    }
    const size_t r = ValidRuneLength(s, i);
    i += r ? r : 1;
    ++count;
  }
  return count;
}

std::string PadRight(std::string_view s, int width) {
  std::string out(s);
  const int w = VisibleWidth(s);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

std::string Truncate(std::string_view s, int n) {
  if (n < 1) return {};
  // Text that fits is returned byte for byte, so invalid UTF-8 in it stays as it is.
  if (n >= VisibleWidth(s)) return std::string(s);
  std::string out;
  int count = 0;
  bool open = false;
  for (size_t i = 0; i < s.size();) {
    if (size_t len = SGRLengthAt(s, i)) {
      const std::string_view seq = s.substr(i, len);
      out.append(seq);
      open = seq != kReset;
      i += len;
      continue;
    }
    // Tested only after the SGR branch: when "ab", red, "cd" is cut to 2, red is still copied,
    // then c ends the loop and a reset follows.
    if (count >= n) break;
    const size_t r = ValidRuneLength(s, i);
    if (r) {
      out.append(s.substr(i, r));
      i += r;
    } else {
      out.append(kReplacement);
      i += 1;
    }
    ++count;
  }
  if (open) out.append(kReset);
  return out;
}

}  // namespace veltra::ui

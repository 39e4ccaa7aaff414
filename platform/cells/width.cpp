/*
 * Steps through a line in two ways: at ESC, EscapeLength tells how many bytes to jump, and
 * elsewhere CellsAt gives the cells and bytes of one character. Width and Cut use both, so they
 * agree on what fits; StripEscapes needs only the first. Both lengths are at least 1 where the
 * loops use them, so the loops move forward even on malformed text.
 */
#include "platform/cells/width.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/cells/utf8.h"

namespace veltra::platform::cells {

namespace {

constexpr char kEsc = '\033';
constexpr std::string_view kResetSgr = "\033[0m";
constexpr int kTabCells = 8;

// End of a string sequence (OSC, DCS, APC, PM, SOS) whose body starts at
// `from`: after BEL or after ESC "\".
size_t StringEnd(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\a') return i + 1;
    if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
  }
  return s.size();
}

// The cells of the character at s[i] and its byte length.
int CellsAt(std::string_view s, size_t i, size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x20 && c < 0x7F) {
    len = 1;
    return 1;
  }
  char32_t cp = 0;
  len = DecodeRune(s, i, cp);
  if (len == 0) {
    len = 1;
    return 1;
  }
  return RuneCells(cp);
}

}  // namespace

int RuneCells(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  // A tab is below 0x20, so it must be caught before the next test turns controls into 0.
  if (cp == '\t') return kTabCells;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return std::max(0, static_cast<int>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp))));
}

size_t EscapeLength(std::string_view s, size_t pos) {
  if (pos >= s.size() || s[pos] != kEsc) return 0;
  if (pos + 1 >= s.size()) return 1;
  const auto next = static_cast<unsigned char>(s[pos + 1]);
  if (next == '[') {
    // Parameters and intermediates, then one final byte. A byte outside
    // the sequence's range ends it early (a malformed one is still not text).
    for (size_t i = pos + 2; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x40 && c <= 0x7E) return i + 1 - pos;
      // The byte that breaks the sequence is left out: ESC "[3" and then a newline gives 3, and
      // the newline is measured next.
      if (c < 0x20 || c > 0x3F) return i - pos;
    }
    return s.size() - pos;
  }
  if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
    return StringEnd(s, pos + 2) - pos;
  }
  // Intermediate bytes lead to one final byte, so ESC "(B" has length 3.
  if (next >= 0x20 && next <= 0x2F) {
    for (size_t i = pos + 2; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x30 && c <= 0x7E) return i + 1 - pos;
      if (c < 0x20 || c > 0x2F) return i - pos;
    }
    return s.size() - pos;
  }
  if (next >= 0x30 && next <= 0x7E) return 2;
  // Only the ESC is consumed here, so a second ESC right after it can start a sequence of its own.
  return 1;
}

size_t SgrLength(std::string_view s, size_t pos) {
  if (pos + 1 >= s.size() || s[pos] != kEsc || s[pos + 1] != '[') return 0;
  for (size_t i = pos + 2; i < s.size(); ++i) {
    const char c = s[i];
    if (c == 'm') return i + 1 - pos;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
  }
  return 0;
}

// Only these two spellings count. ESC "[0;1m" resets too but then turns bold on, so it has to
// count as leaving a style open.
bool IsReset(std::string_view sgr) { return sgr == kResetSgr || sgr == "\033[m"; }

int Width(std::string_view line) {
  int cells = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == kEsc) {
      i += EscapeLength(line, i);
      continue;
    }
    size_t len = 0;
    cells += CellsAt(line, i, len);
    i += len;
  }
  return cells;
}

std::string Cut(std::string_view line, int n) {
  if (n < 1) return {};
  if (Width(line) <= n) return std::string(line);
  std::string out;
  out.reserve(line.size());
  int used = 0;
  bool open = false;
  // Stays set once a character does not fit. In "a日b" cut to 2 cells, 'a' uses 1 and 日 would make
  // 3; without the latch 'b' would slip in after the gap.
  bool cut = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == kEsc) {
      const size_t len = EscapeLength(line, i);
      const std::string_view seq = line.substr(i, len);
      out.append(seq);
      // The lengths match only for a complete SGR sequence, so ESC "[2K" leaves `open` alone.
      if (SgrLength(line, i) == len) open = !IsReset(seq);
      i += len;
      continue;
    }
    size_t len = 0;
    const int w = CellsAt(line, i, len);
    if (!cut && used + w > n) cut = true;
    if (!cut) {
      char32_t cp = 0;
      // CellsAt reports length 1 for an invalid byte where DecodeRune returns 0, so a mismatch
      // picks out the bytes to replace.
      if (DecodeRune(line, i, cp) == len) {
        out.append(line.substr(i, len));
      } else {
        out.append(kReplacement);
      }
      used += w;
    }
    i += len;
  }
  if (open) out.append(kResetSgr);
  return out;
}

std::string Pad(std::string_view line, int n) {
  std::string out(line);
  const int w = Width(line);
  if (w < n) out.append(static_cast<size_t>(n - w), ' ');
  return out;
}

std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == kEsc) {
      i += EscapeLength(s, i);
      continue;
    }
    // Copying single bytes cannot split a character at an ESC, since the bytes of a multibyte
    // character are all 0x80 or above.
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace veltra::platform::cells

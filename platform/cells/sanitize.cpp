/*
 * Walks the text once into a new string: printable ASCII is copied directly, ASCII controls are
 * settled by value, and bytes from 0x80 up go through DecodeRune.
 */
#include "platform/cells/sanitize.h"

#include "platform/cells/utf8.h"

namespace veltra::platform::cells {

std::string Sanitize(std::string_view s, Lines lines) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c == '\t') out.push_back(' ');
      if (c == '\n' && lines == Lines::kKeep) out.push_back('\n');
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = DecodeRune(s, i, cp);
    // Only one byte is skipped after a failed decode, so 0xC3 followed by 'A' gives U+FFFD and
    // still keeps the 'A'.
    if (n == 0) {
      if (c > 0x9F) out.append(kReplacement);  // 0x80-0x9F alone are 8-bit C1 controls
      ++i;
      continue;
    }
    if (cp > 0x9F) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace veltra::platform::cells

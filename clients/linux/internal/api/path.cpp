/*
 * Turns an identifier into one path segment, byte by byte, so UTF-8 text is escaped as its single
 * bytes.
 */
#include "api/path.h"

namespace veltra::api {

core::Result<std::string> PathSegment(std::string_view id) {
  if (id.empty()) return core::Fail("invalid identifier: empty");
  const bool only_dots = id == "." || id == "..";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size() * 3);
  for (const char ch : id) {
    // A plain char may be negative, which would index outside kHex. As unsigned, "/" is 0x2F and
    // becomes "%2F".
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '~' || (c == '.' && !only_dots);
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace veltra::api

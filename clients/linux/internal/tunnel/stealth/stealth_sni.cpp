// The checks of a stealth server name: a DNS host name of at least two
// labels, never an address.
#include <fmt/format.h>

#include "core/text.h"
#include "tunnel/resolve.h"
#include "tunnel/stealth/stealth.h"

namespace veltra::tunnel {
namespace {

// One code point of `s` from `i` (advanced past it); an invalid sequence is
// one byte read as U+FFFD.
std::string nextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  bool ok = n != 0 && i + n <= s.size();
  for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  if (!ok) {
    ++i;
    return "\xEF\xBF\xBD";
  }
  std::string cp(s.substr(i, n));
  i += n;
  return cp;
}

// A character quoted as a single-quoted literal: 'x', '\'', '\x01'.
std::string quoteChar(const std::string& cp) {
  if (cp == "'") return "'\\''";
  if (cp == "\"") return "'\"'";
  std::string q = core::Quote(cp);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

bool labelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

core::Status checkStealthSNI(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return core::Fail("invalid stealth SNI length");
  const std::string n(name);
  if (canonicalIP(n)) return core::Fail(core::Errorf("stealth SNI {} is an address, not a name", core::Quote(n)));
  if (n.find('.') == std::string::npos)
    return core::Fail(core::Errorf("stealth SNI {} is a single label", core::Quote(n)));
  std::string_view rest = name;
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63) {
      return core::Fail(core::Errorf("stealth SNI {} has an invalid label", core::Quote(n)));
    }
    if (label.front() == '-' || label.back() == '-') {
      return core::Fail(core::Errorf("stealth SNI {} has a hyphen at a label edge", core::Quote(n)));
    }
    for (size_t i = 0; i < label.size();) {
      if (labelChar(label[i])) {
        ++i;
        continue;
      }
      return core::Fail(core::Errorf("stealth SNI {} contains {}", core::Quote(n), quoteChar(nextCodePoint(label, i))));
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return {};
}

}  // namespace veltra::tunnel

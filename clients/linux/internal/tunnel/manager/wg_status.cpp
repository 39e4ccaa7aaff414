// Reading the tunnel back: wg show's text, the interface's address, the
// byte counts and their display, and the key redaction of the config file.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "tunnel/manager/manager.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, on both sides, so the prefix may be given in any case.
bool startsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Newline is left out because the callers have already split the text at it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The name of a key line ("PrivateKey", as written) when `line` is one:
// the name in any case, optional blanks, then "=".
std::optional<std::string_view> keyLineName(std::string_view line) {
  // A longer word that merely starts with a key name is refused: after the name only blanks may
  // come before the "=", so "PrivateKeyFile = x" is no key line.
  for (std::string_view key : {"PrivateKey", "PresharedKey"}) {
    if (!startsWithFold(line, key)) continue;
    size_t i = key.size();
    while (i < line.size() && isSpace(line[i])) ++i;
    // The view is cut from the line, not from the list, so the caller gets the spelling used in
    // the config.
    if (i < line.size() && line[i] == '=') return line.substr(0, key.size());
  }
  return std::nullopt;
}

// Trims twice: first so that the word really stands at the end, then to drop the blank that stood
// before it. "1.50 KiB received" becomes "1.50 KiB"; text without the word is only trimmed.
std::string_view trimSuffixWord(std::string_view s, std::string_view word) {
  s = core::TrimSpace(s);
  if (s.ends_with(word)) s.remove_suffix(word.size());
  return core::TrimSpace(s);
}

// Digits with at most one decimal point, as wg prints its counts.
std::optional<double> parseDecimal(std::string_view s) {
  // The scan comes before strtod because strtod would also take signs, exponents, "inf" and "nan",
  // and would ignore trailing text.
  if (s.empty()) return std::nullopt;
  bool dot = false;
  bool digit = false;
  for (char c : s) {
    if (c == '.') {
      if (dot) return std::nullopt;
      dot = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // Refuses a lone ".", which passes the loop above.
  if (!digit) return std::nullopt;
  return std::strtod(std::string(s).c_str(), nullptr);
}

int prefixLength(const sockaddr* mask, size_t bytes) {
  const auto* p = mask->sa_family == AF_INET
                      ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                      : reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
  int n = 0;
  for (size_t i = 0; i < bytes; ++i) n += std::popcount(p[i]);
  return n;
}

}  // namespace

// Steps are powers of 1024 although the labels read KB, MB and GB: 1536 gives "1.5 KB". GB is the
// largest unit, and a negative count falls through to plain bytes.
std::string FormatBytes(int64_t n) {
  constexpr double kKi = 1024.0;
  if (n >= (int64_t{1} << 30)) return fmt::format("{:.1f} GB", static_cast<double>(n) / (kKi * kKi * kKi));
  if (n >= (int64_t{1} << 20)) return fmt::format("{:.1f} MB", static_cast<double>(n) / (kKi * kKi));
  if (n < 1024) return fmt::format("{} B", n);
  return fmt::format("{:.1f} KB", static_cast<double>(n) / kKi);
}

// Replaces everything after the name on a key line, so "privatekey=abc" becomes "privatekey =
// (removed)". Other lines are copied byte for byte, and a last line without a newline gets none
// added.
std::string redactKeys(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (auto name = keyLineName(line)) {
      out += *name;
      out += " = (removed)";
    } else {
      out += line;
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

// True as soon as one PresharedKey line has a value; a line with an empty value does not count and
// the search goes on.
bool hasPresharedKey(std::string_view text) {
  constexpr std::string_view kPsk = "PresharedKey";
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = core::TrimSpace(text.substr(0, nl));
    // keyLineName accepts both key names, and their lengths (10 and 12) tell them apart whatever
    // their case.
    if (auto name = keyLineName(line); name && name->size() == kPsk.size()) {
      // The first "=" is the separator, which keyLineName has already found; any "=" that pads the
      // key itself comes later.
      if (!core::TrimSpace(line.substr(line.find('=') + 1)).empty()) return true;
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return false;
}

// Expects one number, a blank and one unit, as in "1.50 KiB", which gives 1536. Anything else
// gives 0, so a caller cannot tell unreadable text from a true zero.
int64_t parseByteValue(std::string_view text) {
  text = core::TrimSpace(text);
  const size_t gap = text.find_first_of(" \t");
  if (gap == std::string_view::npos) return 0;
  std::string_view number = text.substr(0, gap);
  std::string_view unit = core::TrimSpace(text.substr(gap));
  if (unit.empty() || unit.find_first_of(" \t") != std::string_view::npos) return 0;
  auto v = parseDecimal(number);
  if (!v) return 0;
  std::string u;
  for (char c : unit) u += lower(c);
  double mult;
  if (u == "b") {
    mult = 1;
  } else if (u == "kib") {
    mult = 1024.0;
  } else if (u == "mib") {
    mult = 1024.0 * 1024;
  } else if (u == "gib") {
    mult = 1024.0 * 1024 * 1024;
  } else if (u == "tib") {
    mult = 1024.0 * 1024 * 1024 * 1024;
  } else {
    return 0;
  }
  // Fractions of a byte are dropped: "1.23 KiB" is 1259.52 and counts as 1259.
  const double bytes = std::trunc(*v * mult);
  // Beyond 2^63 there is no count to give; 0 like any other nonsense.
  if (!(bytes < 9.2e18)) return 0;
  return static_cast<int64_t>(bytes);
}

// Returns received, then sent: "1.50 KiB received, 2 MiB sent" gives {1536, 2097152}. Without a
// comma the whole text is read as the received part and sent is 0.
std::pair<int64_t, int64_t> parseTransfer(std::string_view text) {
  const size_t comma = text.find(',');
  const int64_t rx = parseByteValue(trimSuffixWord(text.substr(0, comma), "received"));
  if (comma == std::string_view::npos) return {rx, 0};
  return {rx, parseByteValue(trimSuffixWord(text.substr(comma + 1), "sent"))};
}

// Writes only the fields whose lines occur; the others keep what the caller put in `info`. When a
// label occurs more than once, as with several peers, the last one wins.
void parseWgShow(std::string_view output, StatusInfo& info) {
  while (!output.empty()) {
    const size_t nl = output.find('\n');
    // wg indents the lines of a peer, so the labels match only after trimming. The fixed offsets
    // below are the label lengths, which leaves the colons inside an endpoint alone.
    std::string_view line = core::TrimSpace(output.substr(0, nl));
    if (line.starts_with("endpoint:")) {
      info.Endpoint = std::string(core::TrimSpace(line.substr(9)));
    } else if (line.starts_with("latest handshake:")) {
      info.HandshakeAgo = std::string(core::TrimSpace(line.substr(17)));
    } else if (line.starts_with("transfer:")) {
      std::tie(info.RxBytes, info.TxBytes) = parseTransfer(core::TrimSpace(line.substr(9)));
    }
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
}

std::string interfaceAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  // Stops at the first usable address. Failures inside the loop use continue, not return, so that
  // the list is still freed below.
  for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    // getifaddrs also lists entries without an address or netmask, and both are dereferenced
    // below.
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr || a->ifa_name != kInterfaceName) continue;
    char buf[INET_ADDRSTRLEN];
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) == nullptr) continue;
      found = fmt::format("{}/{}", buf, prefixLength(a->ifa_netmask, 4));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      // Of the IPv6 addresses only the ::ffff:a.b.c.d form counts; its last four bytes are the
      // IPv4 address.
      if (!IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) continue;
      in_addr v4;
      std::memcpy(&v4, sin6->sin6_addr.s6_addr + 12, 4);
      if (::inet_ntop(AF_INET, &v4, buf, sizeof buf) == nullptr) continue;
      // The mapped form has 96 fixed bits in front, so a /120 is shown as /24; a shorter mask than
      // 96 gives 0.
      found = fmt::format("{}/{}", buf, std::max(0, prefixLength(a->ifa_netmask, 16) - 96));
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace veltra::tunnel

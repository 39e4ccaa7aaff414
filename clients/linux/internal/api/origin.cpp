/*
 * Splits and checks an API origin, and writes its Host header. ParseOrigin takes the scheme off,
 * then follows one of two paths: a bracketed IPv6 address, or a name or IPv4 address that ends at
 * the first colon. Both leave the port text to one shared check.
 */
#include "api/origin.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace veltra::api {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The five-digit limit keeps the number within an int, and all of the text must be used: "443/",
// "0" and "65536" are refused.
bool ParsePort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc{} && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

}  // namespace

bool IsIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string Origin::HostHeader() const {
  // Only an IPv6 host can contain a colon after parsing, so "::1" with port 8443 gives
  // "[::1]:8443".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 443) h += ":" + std::to_string(port);
  return h;
}

core::Result<Origin> ParseOrigin(std::string_view text) {
  const auto invalid = [&] {
    return core::Fail(core::Errorf("invalid API origin {:?}: want https://host:port", text));
  };
  constexpr std::string_view kScheme = "https://";
  if (text.size() < kScheme.size()) return invalid();
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return invalid();
  }
  std::string_view rest = text.substr(kScheme.size());

  Origin o;
  std::string_view port;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return invalid();
    o.host = std::string(rest.substr(1, close - 1));
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET6, o.host.c_str(), buf) != 1) return invalid();
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return invalid();
      port = rest.substr(1);
      if (port.empty()) return invalid();
    }
  } else {
    const size_t colon = rest.find(':');
    o.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return invalid();
    }
    if (o.host.empty()) return invalid();
    for (char c : o.host) {
      if (!IsNameChar(c)) return invalid();
    }
  }
  // An empty port here means that none was given, since a bare trailing ":" was refused above; the
  // default 443 then stays.
  if (!port.empty() && !ParsePort(port, o.port)) return invalid();
  o.ip_literal = IsIPLiteral(o.host);
  return o;
}

}  // namespace veltra::api

/*
 * Turns a connect answer into wg-quick text once its values have passed the checks. Both builders
 * keep one order: keys, then control characters, then addresses and the optional pre-shared key,
 * and last the rendering, which inserts values without escaping and so depends on the steps before
 * it. The overloads for the API records only copy fields and call the builders for the plain
 * structs. Endpoint replacement works later, on finished text. No state is kept between calls.
 */
#include "tunnel/wgconfig.h"

#include <charconv>

#include <fmt/format.h>

#include "core/text.h"
#include "tunnel/resolve.h"

namespace veltra::tunnel {
namespace {

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

bool parsesAsIP(std::string_view s) { return canonicalIP(s).has_value(); }

// "addr/bits" with bits in decimal, no sign and no leading zero, within the
// address family's width.
bool parsesAsPrefix(std::string_view s) {
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view addr = s.substr(0, slash);
  std::string_view bits = s.substr(slash + 1);
  // At most three digits means at most 999, so the conversion below cannot overflow and its result
  // code can be ignored. "0" passes, while "032" is refused for its leading zero.
  if (bits.empty() || bits.size() > 3 || (bits.size() > 1 && bits[0] == '0')) return false;
  for (char c : bits) {
    if (c < '0' || c > '9') return false;
  }
  int n = 0;
  (void)std::from_chars(bits.data(), bits.data() + bits.size(), n);
  if (!parsesAsIP(addr)) return false;
  const bool v6 = addr.find(':') != std::string_view::npos;
  return n <= (v6 ? 128 : 32);
}

// Keys need no separate control character check, because the base64 alphabet has no such
// character.
core::Status checkCommon(std::string_view private_key, const ConnectAnswer& a) {
  if (auto st = validateBase64Key("PrivateKey", private_key); !st) return st;
  if (auto st = validateBase64Key("ServerPublicKey", a.server_public_key); !st) return st;
  return {};
}

core::Status checkTail(const ConnectAnswer& a) {
  if (auto st = validateServerAddrs(a.tunnel_ip, a.dns); !st) return st;
  // An empty pre-shared key means there is none. It would fail the length check, so it is skipped
  // here, and render leaves its line out.
  if (!a.preshared_key.empty()) {
    if (auto st = validateBase64Key("PresharedKey", a.preshared_key); !st) return st;
  }
  return {};
}

// Expects values that have passed the checks: a line break in any of them would start a
// configuration line of its own.
std::string render(std::string_view private_key, const ConnectAnswer& a) {
  std::string out;
  out += "[Interface]\n";
  out += fmt::format("PrivateKey = {}\n", private_key);
  out += fmt::format("Address = {}\n", a.tunnel_ip);
  if (!a.dns.empty()) out += fmt::format("DNS = {}\n", a.dns);
  out += "\n";
  out += "[Peer]\n";
  out += fmt::format("PublicKey = {}\n", a.server_public_key);
  out += fmt::format("Endpoint = {}\n", a.server_endpoint);
  // The two zero-length prefixes match every IPv4 and IPv6 address, so all traffic is meant for
  // this peer.
  out += "AllowedIPs = 0.0.0.0/0, ::/0\n";
  out += "PersistentKeepalive = 25\n";
  if (!a.preshared_key.empty()) out += fmt::format("PresharedKey = {}\n", a.preshared_key);
  return out;
}

}  // namespace

core::Status validateBase64Key(std::string_view field, std::string_view value) {
  // A WireGuard key has 32 bytes, which base64 writes as 11 groups of 4 characters, 44 with the
  // padding.
  if (value.size() != 44) {
    return core::Fail(core::Errorf("invalid {}: expected 44-char base64 key, got {} chars", field, value.size()));
  }
  for (char c : value) {
    if (!isBase64Char(c)) return core::Fail(core::Errorf("invalid {}: contains non-base64 character", field));
  }
  return {};
}

core::Status validateConfigValue(std::string_view field, std::string_view value) {
  // Checking bytes is the same as checking code points here: every byte
  // below 0x80 is a code point of its own in UTF-8 (also next to invalid
  // bytes), and no longer sequence encodes a control character.
  for (char ch : value) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 32; without the
    // cast, a name such as "Zürich" would be refused.
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 && c != '\t') {
      return core::Fail(core::Errorf("invalid character in {}: config injection attempt blocked", field));
    }
  }
  return {};
}

core::Status validateServerAddrs(std::string_view tunnel_ip, std::string_view dns) {
  // The tunnel address is parsed exactly as it came, so a space around it fails, unlike the DNS
  // pieces below, which are trimmed.
  if (!parsesAsIP(tunnel_ip) && !parsesAsPrefix(tunnel_ip)) {
    return core::Fail(core::Errorf("invalid TunnelIP {} from server", core::Quote(tunnel_ip)));
  }
  if (dns.empty()) return {};
  std::string_view rest = dns;
  while (true) {
    auto comma = rest.find(',');
    if (!parsesAsIP(core::TrimSpace(rest.substr(0, comma)))) {
      return core::Fail(core::Errorf("invalid DNS {} from server", core::Quote(dns)));
    }
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

core::Result<std::string> BuildSingleHopConfig(std::string_view private_key, const ConnectAnswer& answer) {
  if (auto st = checkCommon(private_key, answer); !st) return core::Fail(st.error());
  // The endpoint is not parsed anywhere in this build, so this loop is its only check.
  for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"TunnelIP", answer.tunnel_ip},
                             {"DNS", answer.dns},
                             {"ServerEndpoint", answer.server_endpoint}}) {
    if (auto st = validateConfigValue(name, value); !st) return core::Fail(st.error());
  }
  if (auto st = checkTail(answer); !st) return core::Fail(st.error());
  return render(private_key, answer);
}

core::Result<std::string> BuildMultiHopConfig(std::string_view private_key, const MultiHopAnswer& answer) {
  const ConnectAnswer& peer = answer.peer;
  if (auto st = checkCommon(private_key, peer); !st) return core::Fail(st.error());
  // The countries end up in a comment line, where a line break would end the comment and turn the
  // remainder into live configuration. The hop count is a number and needs no check.
  for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"TunnelIP", peer.tunnel_ip},
                             {"DNS", peer.dns},
                             {"ServerEndpoint", peer.server_endpoint},
                             {"EntryCountry", answer.entry_country},
                             {"RelayCountry", answer.relay_country},
                             {"ExitCountry", answer.exit_country}}) {
    if (auto st = validateConfigValue(name, value); !st) return core::Fail(st.error());
  }
  if (auto st = checkTail(peer); !st) return core::Fail(st.error());
  std::string out = render(private_key, peer);
  out += fmt::format("# {}-hop: {} > {} > {}\n", answer.hops, answer.entry_country, answer.relay_country,
                     answer.exit_country);
  return out;
}

core::Result<std::string> ReplacePeerEndpoint(std::string_view config_text, std::string_view server_endpoint,
                                              std::string_view local_endpoint) {
  // Only the local endpoint is checked, since it is written into the text; the server's endpoint
  // is merely searched for.
  if (auto st = validateConfigValue("Endpoint", local_endpoint); !st) return core::Fail(st.error());
  std::string out(config_text);
  const std::string from = fmt::format("Endpoint = {}", server_endpoint);
  // The search is for the literal text, so the endpoint must be spelt as it was when the
  // configuration was built. Only the first match is replaced.
  if (size_t at = out.find(from); at != std::string::npos) {
    out.replace(at, from.size(), fmt::format("Endpoint = {}", local_endpoint));
  }
  return out;
}

core::Result<std::string> BuildSingleHopConfig(std::string_view private_key, const models::ConnectResponse& answer) {
  return BuildSingleHopConfig(private_key, ConnectAnswer{.server_public_key = answer.ServerPublicKey,
                                                         .tunnel_ip = answer.TunnelIP,
                                                         .dns = answer.DNS,
                                                         .server_endpoint = answer.ServerEndpoint,
                                                         .preshared_key = answer.PresharedKey});
}

core::Result<std::string> BuildMultiHopConfig(std::string_view private_key, const models::MultiHopResponse& answer) {
  return BuildMultiHopConfig(private_key, MultiHopAnswer{.peer = {.server_public_key = answer.ServerPublicKey,
                                                                  .tunnel_ip = answer.TunnelIP,
                                                                  .dns = answer.DNS,
                                                                  .server_endpoint = answer.ServerEndpoint,
                                                                  .preshared_key = answer.PresharedKey},
                                                         .hops = answer.Hops,
                                                         .entry_country = answer.EntryCountry,
                                                         .relay_country = answer.RelayCountry,
                                                         .exit_country = answer.ExitCountry});
}

}  // namespace veltra::tunnel

/*
 * Checks and normalises values typed by a user. Most validators trim their input first, then match
 * an anchored pattern, a fixed word list or the address parser, and give back either the text to
 * keep or an error. Where an empty setting is legal, the empty string comes back as a success, so
 * callers must tell it apart from a failure. Addresses pass through one 16-byte form that the
 * filter and the printer share. The only state is constant tables and compiled patterns, built on
 * first use.
 */
#include "config/validate.h"

#include <arpa/inet.h>
#include <utf8proc.h>

#include <array>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.h"
#include "veltra/build_settings.h"

namespace veltra::config {
namespace {

// The pattern is compiled on the first call and then reused; initialisation of a function-local
// static is thread-safe. Only capitals match, so input in lower case has to be folded before it
// gets here.
const RE2& CountryPattern() {
  static const RE2 re("^[A-Z]{2}$");
  return re;
}
const RE2& ServerIDPattern() {
  static const RE2 re("^[a-zA-Z0-9-]+$");
  return re;
}
// The first character must be a letter, digit or slash, so an entry cannot begin with a hyphen:
// "-rf" fails, "firefox --private-window" passes. Words are parted by exactly one space, which
// ValidateSplitApp's joining guarantees. Shell characters such as ; $ ( and quotes are outside the
// set.
const RE2& AppPattern() {
  static const RE2 re("^[A-Za-z0-9/][A-Za-z0-9._@:+/-]*( [A-Za-z0-9._@:+/-]+)*$");
  return re;
}
const RE2& EmailPattern() {
  static const RE2 re(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}$)");
  return re;
}
const RE2& CodePattern() {
  static const RE2 re("^[0-9]{6,8}$");
  return re;
}

// The length is passed along with the pointer, so a NUL inside the text is matched like any other
// byte instead of ending it.
bool Matches(const RE2& re, std::string_view s) { return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re); }

std::string Trim(std::string_view s) { return std::string(core::TrimSpace(s)); }

// A fixed set of six characters, independent of the process locale.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An IP address literal in 16-byte form, with IPv4 (and IPv4-mapped IPv6)
// addresses recognised as IPv4.
struct Addr {
  std::array<uint8_t, 16> b{};
  bool v4 = false;
};

std::optional<Addr> ParseAddr(const std::string& s) {
  Addr a;
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    a.v4 = true;
    // inet_pton writes network byte order, so the first octet lands in b[12]. The leading twelve
    // bytes stay zero here, whereas a mapped address keeps its ff ff; readers of a v4 address use
    // only the last four.
    std::memcpy(a.b.data() + 12, &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  std::memcpy(a.b.data(), &v6, 16);
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  a.v4 = std::memcmp(a.b.data(), kMapped, 12) == 0;
  return a;
}

// True for private, loopback, unspecified and link-local addresses.
bool NotForTheService(const Addr& a) {
  const uint8_t* b = a.b.data();
  if (a.v4) {
    const uint8_t* p = b + 12;
    // The mask covers 172.16 to 172.31: 31 is 0x1f, and 0x1f & 0xf0 is 16, while 32 gives 32 and
    // is let through.
    return p[0] == 10 || (p[0] == 172 && (p[1] & 0xf0) == 16) || (p[0] == 192 && p[1] == 168) || p[0] == 127 ||
           (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) || (p[0] == 169 && p[1] == 254);
  }
  static constexpr uint8_t kZero[16] = {};
  const bool unspecified = std::memcmp(b, kZero, 16) == 0;
  const bool loopback = std::memcmp(b, kZero, 15) == 0 && b[15] == 1;
  // The masks test fc00::/7 (0xfd & 0xfe is 0xfc) and fe80::/10, which runs from fe80 to febf.
  return unspecified || loopback || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

std::string Format(const Addr& a) {
  char buf[INET6_ADDRSTRLEN];
  if (a.v4) return inet_ntop(AF_INET, a.b.data() + 12, buf, sizeof buf);
  return inet_ntop(AF_INET6, a.b.data(), buf, sizeof buf);
}

}  // namespace

// DNSPresetFor returns the keys "default" and "custom" as literals, so renaming them here means
// changing them there too. The empty address marks the entry that has no resolver of its own.
const std::vector<DNSPreset>& DNSPresets() {
  static const std::vector<DNSPreset> presets = {
      {"default", "Veltra DNS", std::string(kDefaultDNS), "private, no-log, inside the tunnel"},
      {"cloudflare", "Cloudflare", "1.1.1.1", ""},
      {"google", "Google", "8.8.8.8", ""},
      {"quad9", "Quad9", "9.9.9.9", ""},
      {"custom", "Custom", "", "any resolver reachable through the tunnel"},
  };
  return presets;
}

const std::vector<std::string>& Themes() {
  static const std::vector<std::string> themes = {"system", "dark", "light"};
  return themes;
}

bool IsServerID(std::string_view text) { return Matches(ServerIDPattern(), text); }

bool IsCountryCode(std::string_view text) { return Matches(CountryPattern(), text); }

// Compares text, not parsed addresses, so another spelling of a preset's address counts as
// "custom".
std::string DNSPresetFor(std::string_view addr) {
  const std::string t = Trim(addr);
  if (t.empty()) return "default";
  for (const auto& p : DNSPresets()) {
    if (!p.Address.empty() && p.Address == t) return p.Key;
  }
  return "custom";
}

std::string DNSPresetLabel(std::string_view addr) {
  const std::string key = DNSPresetFor(addr);
  for (const auto& p : DNSPresets()) {
    // The custom entry has no address, so the caller's own text is shown in its place.
    if (p.Key == key) return fmt::format("{} ({})", p.Name, p.Address.empty() ? std::string(addr) : p.Address);
  }
  return std::string(addr);
}

core::Result<std::string> ValidateDNSServer(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) {
    return core::Fail(
        core::Errorf("DNS server cannot be empty \u2014 pick a resolver (the default is {})", kDefaultDNS));
  }
  if (!ParseAddr(t)) {
    return core::Fail(
        core::Errorf("invalid DNS server {}: must be an IP address, e.g. {}", core::Quote(t), kDefaultDNS));
  }
  return t;
}

std::string PublicDNS(std::string_view addr) {
  auto a = ParseAddr(Trim(addr));
  if (!a || NotForTheService(*a)) return "";
  return Format(*a);
}

// Keywords are compared in lower case and the code is returned in upper case, so "ch" becomes
// "CH". The error quotes the trimmed input with its original case.
core::Result<std::string> ValidateExitCountry(std::string_view text) {
  const std::string t = Trim(text);
  const std::string lower = core::AsciiLower(t);
  if (lower.empty() || lower == "off" || lower == "none") return std::string();
  std::string upper = core::AsciiUpper(t);
  if (IsCountryCode(upper)) return upper;
  return core::Fail(core::Errorf(
      "invalid exit country {}: must be a 2-letter country code (e.g. CH, US), or \"off\" to clear", core::Quote(t)));
}

core::Result<std::string> ValidateServerID(std::string_view text) {
  const std::string t = Trim(text);
  const std::string lower = core::AsciiLower(t);
  // The keywords have to be tested before the pattern, because "auto", "off" and "none" are
  // themselves well-formed identifiers.
  if (lower.empty() || lower == "auto" || lower == "off" || lower == "none") return std::string();
  if (IsServerID(t)) return t;
  return core::Fail(core::Errorf(
      "invalid server id {}: letters, digits and hyphens only (e.g. ch-zurich-01), or \"auto\" to let the API pick",
      core::Quote(t)));
}

// Splits on white space and rejoins the words with single spaces, so tabs and repeated blanks do
// not matter: "flatpak   run\torg.x.Y" becomes "flatpak run org.x.Y". Length and pattern are
// checked on the joined form.
core::Result<std::string> ValidateSplitApp(std::string_view text) {
  std::string joined;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsAsciiSpace(text[i])) ++i;
    // False after trailing blanks, where the scan reaches the end without finding a word.
    if (i > start) {
      if (!joined.empty()) joined += ' ';
      joined.append(text.substr(start, i - start));
    }
  }
  if (joined.empty()) return core::Fail(core::Error("no app given"));
  if (joined.size() > 256) {
    return core::Fail(core::Errorf("app entry is too long: {} characters, 256 max", joined.size()));
  }
  if (Matches(AppPattern(), joined)) return joined;
  return core::Fail(core::Errorf(
      "invalid app {}: a command, a path, or a command with plain arguments (e.g. firefox, /opt/tool/bin/tool, "
      "flatpak run org.x.Y)",
      core::Quote(joined)));
}

core::Result<std::string> ValidateEmail(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return core::Fail(core::Error("email cannot be empty"));
  if (!Matches(EmailPattern(), t)) return core::Fail(core::Error("invalid email address format"));
  return t;
}

// The code stays a string, which keeps leading zeros.
core::Result<std::string> ValidateTOTPCode(std::string_view text) {
  const std::string t = Trim(text);
  if (Matches(CodePattern(), t)) return t;
  return core::Fail(core::Error("invalid code: must be 6-8 digits"));
}

core::Result<std::string> ValidateTheme(std::string_view text) {
  const std::string t = core::AsciiLower(Trim(text));
  if (t.empty()) return std::string();
  // Built while searching; it is used only when no theme matched, and by then it names all of
  // them.
  std::string list;
  for (const auto& theme : Themes()) {
    if (theme == t) return t;
    if (!list.empty()) list += ", ";
    list += theme;
  }
  return core::Fail(core::Errorf("theme must be one of: {}", list));
}

// Not trimmed, since blanks may be part of a password. The length is counted in bytes, not
// characters.
core::Status ValidatePassword(std::string_view text) {
  constexpr size_t kMin = 8;
  if (text.size() >= kMin) return {};
  return core::Fail(core::Errorf("password must be at least {} characters", kMin));
}

std::string NormalizeRecoveryEmail(std::string_view text) {
  // Lower case and white space by Unicode's rules: people paste addresses
  // from anywhere, with non-breaking blanks and all.
  std::string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Stepping over exactly one byte keeps the loop moving and lets decoding resume at the next
    // one.
    if (n <= 0) {  // an invalid byte is kept as it is
      out += static_cast<char>(*p);
      ++p;
      --left;
      continue;
    }
    p += n;
    left -= n;
    const auto cat = utf8proc_category(cp);
    // The control characters are listed by hand because Unicode puts them in category Cc, not in a
    // separator category. The non-breaking space U+00A0 is in ZS.
    const bool space = cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85 ||
                       cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
    if (space) continue;
    // Four bytes is the longest UTF-8 encoding of a code point.
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
  }
  // Input made only of blanks stays empty instead of turning into a bare "@domain".
  if (!out.empty() && out.find('@') == std::string::npos) {
    out += "@";
    out += settings::kRecoveryMailDomain;
  }
  return out;
}

core::Status CheckAPIEndpoint() { return {}; }

}  // namespace veltra::config

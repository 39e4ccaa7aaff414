/*
 * Turns text, durations, file modes and times into printable strings, and picks times and host
 * parts out of strings with small hand-written scanners. Quoting walks its input one UTF-8
 * sequence at a time and decides for each whether to copy or escape it; the time parser quotes
 * rejected input the same way in its errors. Times travel in both directions as whole Unix seconds
 * plus nanoseconds, and midnight on 1 January of year 1 stands for no time at all. Trimming and
 * URL splitting return views into the caller's text, which must outlive them. The one lasting
 * state is a locale created on first use.
 */
#include "core/text.h"

#include <locale.h>
#include <time.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>

namespace veltra::core {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and its length,
// or -1 and length 1 for a byte that does not start a valid, shortest-form
// sequence of a scalar value.
std::pair<int32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  uint8_t c = b(0);
  if (c < 0x80) return {c, 1};
  size_t n;
  int32_t cp, min;
  // Lead bytes C0 and C1 could only start overlong forms of ASCII, and F5 and up would pass
  // U+10FFFF, so none of the branches takes them.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  // A sequence cut off by the end of the input is invalid; this check also keeps b(k) within the
  // string.
  if (i + n > s.size()) return {-1, 1};
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // min catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800. ED
  // A0 80 decodes to the surrogate 0xD800 and is refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, n};
}

// Both ends are inclusive.
struct Range {
  int32_t lo, hi;
};

// Code points the C library counts as printable that the quoted form still
// escapes: space separators other than U+0020, format characters and private
// use, all of which are invisible or ambiguous in a message.
constexpr Range kInvisible[] = {
    {0x00A0, 0x00A0},    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

// ASCII is settled without the locale; above it, the table overrules what the C library would say.
bool IsPrint(int32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  for (const auto& g : kInvisible) {
    if (r >= g.lo && r <= g.hi) return false;
  }
  // Created once and kept for the life of the process. Naming the locale here keeps the result
  // independent of whatever setlocale has chosen.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // Without the locale every valid code point past the controls counts as
  // printable: better shown than lost.
  if (utf8 == locale_t{}) return r >= 0xA0;
  return iswprint_l(static_cast<wint_t>(r), utf8) != 0;
}

}  // namespace

// Printable text, including non-ASCII, is copied byte for byte, so only quotes, backslashes,
// invisible characters and invalid bytes change.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (r < 0) {
      // Just one byte is consumed, so decoding resumes at the next one and a valid character after
      // a stray byte survives: FF 41 becomes \xffA.
      out += fmt::format("\\x{:02x}", static_cast<uint8_t>(s[i]));
      i += 1;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += fmt::format("\\x{:02x}", r);
          } else if (r < 0x10000) {
            out += fmt::format("\\u{:04x}", r);
          } else {
            out += fmt::format("\\U{:08x}", r);
          }
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

namespace {
// Writes the fraction v / 10^prec into buf (backwards from w), leaving out
// trailing zeros; returns the new write position and v / 10^prec.
std::pair<size_t, uint64_t> FmtFrac(char* buf, size_t w, uint64_t v, int prec) {
  // Turns true at the first nonzero digit from the right and stays so, which keeps inner zeros.
  // With v = 1500 and prec = 3, two zeros are skipped, ".5" is written and 1 is returned.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    char digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return {w, v};
}

// Writes backwards from w like FmtFrac; zero needs its own case because the loop would write
// nothing for it.
size_t FmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}
}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  char buf[32];
  size_t w = sizeof buf;
  int64_t n = d.count();
  bool neg = n < 0;
  // Negating in unsigned arithmetic keeps the most negative count defined, where -n would
  // overflow.
  uint64_t u = neg ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1'000'000'000) {
    int prec = 0;
    buf[--w] = 's';
    // Without this return, zero would fall into the nanosecond case and read "0ns".
    if (u == 0) return "0s";
    if (u < 1'000) {
      buf[--w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      // The two UTF-8 bytes go in last first, since the buffer fills backwards.
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    std::tie(w, u) = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    std::tie(w, u) = FmtFrac(buf, w, u, 9);
    // FmtFrac has reduced u to whole seconds. Once a larger unit appears, the smaller ones are
    // written even when zero: 3600 s gives "1h0m0s".
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
// gives "0644".
std::string FormatMode(mode_t mode) { return fmt::format("{:04o}", mode & 07777); }

namespace {
constexpr int64_t kNsPerSec = 1'000'000'000;
// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr int64_t kZeroTimeUnix = -62135596800;

// Rounds towards minus infinity, where plain division rounds towards zero: FloorDiv(-1, 86400) is
// -1, so a second before the epoch falls on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string FormatCivil(int64_t unix_sec, int64_t nanos, int64_t offset) {
  int64_t local = unix_sec + offset;
  int64_t days = FloorDiv(local, 86400);
  // Flooring the days keeps this within 0 to 86399 for times before the epoch as well.
  int64_t sod = local - days * 86400;
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), sod / 3600,
                                sod / 60 % 60, sod % 60);
  if (nanos != 0) {
    // Padding to nine digits keeps leading zeros: 5000000 becomes "005000000", then "005". As
    // nanos is not zero, at least one digit remains.
    std::string frac = fmt::format("{:09}", nanos);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    int64_t a = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  return out;
}
}  // namespace

std::string FormatRFC3339(SystemTime t, std::optional<std::chrono::seconds> utc_offset) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Flooring keeps nanos from going negative: -1 ns splits into second -1 and 999999999 ns.
  int64_t sec = FloorDiv(ns, kNsPerSec);
  int64_t nanos = ns - sec * kNsPerSec;
  int64_t offset;
  if (utc_offset) {
    offset = utc_offset->count();
  } else {
    // With no offset given, the local zone's offset at this very instant is used, so daylight
    // saving follows the date being formatted. If the conversion fails, the time is shown in UTC.
    time_t tt = static_cast<time_t>(sec);
    struct tm tm {};
    offset = localtime_r(&tt, &tm) != nullptr ? tm.tm_gmtoff : 0;
  }
  return FormatCivil(sec, nanos, offset);
}

std::string FormatRFC3339Zero() { return "0001-01-01T00:00:00Z"; }

// Accepts fixed-width fields with capital T and Z only. An empty optional is a success meaning the
// zero time, distinct from an error.
Result<std::optional<SystemTime>> ParseRFC3339(std::string_view s) {
  auto bad = [&](std::string_view why) { return Fail(Errorf("parsing time {}: {}", Quote(s), why)); };
  size_t pos = 0;
  // The cursor moves only when all n digits are present; out may hold a partial value on failure.
  auto digits = [&](size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[pos + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += n;
    return true;
  };
  auto lit = [&](char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  int year, month, day, hour, minute, second;
  if (!digits(4, year) || !lit('-') || !digits(2, month) || !lit('-') || !digits(2, day) || !lit('T') ||
      !digits(2, hour) || !lit(':') || !digits(2, minute) || !lit(':') || !digits(2, second)) {
    return bad("not in RFC 3339 form");
  }
  int64_t nanos = 0;
  if (lit('.')) {
    size_t start = pos;
    // Weighs each digit by its place: ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000.
    int64_t scale = kNsPerSec;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the nanosecond are accepted and dropped.
      if (scale > 1) {
        scale /= 10;
        nanos += (s[pos] - '0') * scale;
      }
      ++pos;
    }
    if (pos == start) return bad("missing fractional digits");
  }
  int64_t offset = 0;
  if (lit('Z')) {
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    bool neg = s[pos++] == '-';
    int oh, om;
    if (!digits(2, oh) || !lit(':') || !digits(2, om)) return bad("bad zone offset");
    if (oh > 23 || om > 59) return bad("zone offset out of range");
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return bad("missing zone");
  }
  if (pos != s.size()) return bad("extra text after the time");
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
  // The calendar check knows month lengths and leap years, so 30 February fails here.
  if (!ymd.ok()) return bad("day out of range");
  // A leap second written as 60 is refused.
  if (hour > 23 || minute > 59 || second > 59) return bad("time of day out of range");
  int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  // Local time minus offset gives UTC: 02:00 at +02:00 is 00:00Z.
  int64_t unix_sec = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  // This has to come before the range check, which would reject year 1. The offset is already
  // applied, so the same instant written in another zone also counts as zero.
  if (unix_sec == kZeroTimeUnix && nanos == 0) return std::optional<SystemTime>{};
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
  constexpr int64_t kMaxSec = INT64_MAX / kNsPerSec - 1;
  // The one second taken off kMaxSec leaves room to add nanos below without overflow.
  if (unix_sec < -kMaxSec || unix_sec > kMaxSec) return bad("out of range");
  auto d = std::chrono::nanoseconds{unix_sec * kNsPerSec + nanos};
  return std::optional<SystemTime>{SystemTime{std::chrono::duration_cast<SystemTime::duration>(d)}};
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// Bytes outside A to Z stay as they are, so UTF-8 text survives and the locale plays no part.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::string_view> UrlAuthority(std::string_view url, bool network_path) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!(network_path && url.starts_with("//"))) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !letter(url[0])) return std::nullopt;
    for (char c : url.substr(0, colon)) {
      if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.remove_prefix(colon + 1);
    if (!url.starts_with("//")) return std::nullopt;
  }
  url.remove_prefix(2);
  // Cutting at the path, query or fragment first keeps an '@' further along from being taken as
  // the end of the user part.
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

}  // namespace veltra::core

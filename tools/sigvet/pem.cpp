#include "tools/sigvet/pem.h"

#include <array>

namespace veltra::sigvet {
namespace {

constexpr std::string_view kBegin = "\n-----BEGIN ";
constexpr std::string_view kEnd = "\n-----END ";
constexpr std::string_view kDashes = "-----";

// Splits off one line; the returned line loses its trailing blanks, tabs
// and carriage return, and the rest starts after the line feed.
std::string_view TakeLine(std::string_view& rest) {
  const size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding; blanks, tabs and line breaks between the
// characters are allowed, anything after the padding is not.
std::optional<std::vector<uint8_t>> DecodeBody(std::string_view body) {
  std::string chars;
  chars.reserve(body.size());
  for (char c : body) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') chars.push_back(c);
  }
  if (chars.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    std::array<int, 4> v{};
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = chars[i + j];
      if (c == '=') {
        // Padding only in the last quantum, only in its last two places,
        // and nothing but padding after it.
        if (!last || j < 2) return std::nullopt;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[j] = Sextet(c);
      if (v[j] < 0) return std::nullopt;
    }
    const uint32_t triple = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<uint8_t>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(triple));
  }
  return out;
}

}  // namespace

std::optional<PemBlock> DecodeFirstPem(std::string_view data) {
  std::string_view rest = data;
  while (true) {
    // An opening line at the very start of the data needs no line feed
    // before it.
    if (rest.starts_with(kBegin.substr(1))) {
      rest.remove_prefix(kBegin.size() - 1);
    } else if (size_t at = rest.find(kBegin); at != std::string_view::npos) {
      rest.remove_prefix(at + kBegin.size());
    } else {
      return std::nullopt;
    }

    std::string_view type = TakeLine(rest);
    if (!type.ends_with(kDashes)) continue;
    type.remove_suffix(kDashes.size());

    // Header lines ("Key: value") are skipped; the first line without a
    // colon starts the body.
    bool headers = false;
    bool truncated = false;
    while (true) {
      if (rest.empty()) {
        truncated = true;
        break;
      }
      std::string_view probe = rest;
      const std::string_view line = TakeLine(probe);
      if (line.find(':') == std::string_view::npos) break;
      headers = true;
      rest = probe;
    }
    if (truncated) return std::nullopt;

    size_t end_at;
    size_t trailer_at;
    if (!headers && rest.starts_with(kEnd.substr(1))) {
      end_at = 0;
      trailer_at = kEnd.size() - 1;
    } else {
      end_at = rest.find(kEnd);
      if (end_at == std::string_view::npos) continue;
      trailer_at = end_at + kEnd.size();
    }

    // The closing line repeats the type and ends with five dashes and
    // nothing but white space.
    std::string_view trailer = rest.substr(trailer_at);
    if (!trailer.starts_with(type)) continue;
    trailer.remove_prefix(type.size());
    if (!trailer.starts_with(kDashes)) continue;
    trailer.remove_prefix(kDashes.size());
    if (!TakeLine(trailer).empty()) continue;

    auto bytes = DecodeBody(rest.substr(0, end_at));
    if (!bytes) continue;
    return PemBlock{std::string(type), std::move(*bytes)};
  }
}

}  // namespace veltra::sigvet

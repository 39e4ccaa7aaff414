#include "tools/sigvet/pem.h"

#include <array>

namespace veltra::sigvet {
namespace {

constexpr std::string_view kBegin = "\n-----BEGIN ";
constexpr std::string_view kEnd = "\n-----END ";
constexpr std::string_view kDashes = "-----";
constexpr size_t kNone = std::string_view::npos;

// The line starting at `at`, without its trailing blanks, tabs and
// carriage return; `next` gets where the following line starts (or the
// end of the data).
std::string_view LineAt(std::string_view data, size_t at, size_t& next) {
  const size_t nl = data.find('\n', at);
  std::string_view line = data.substr(at, nl == kNone ? kNone : nl - at);
  next = nl == kNone ? data.size() : nl + 1;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// What each byte is in a body: its sextet, white space to skip, the
// padding character, or no part of base64. One lookup per character instead
// of a chain of range tests.
constexpr uint8_t kSkip = 64, kPad = 65, kBad = 0xFF;
constexpr std::array<uint8_t, 256> kDecode = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kBad);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  for (char c : {' ', '\t', '\r', '\n'}) t[static_cast<uint8_t>(c)] = kSkip;
  t['='] = kPad;
  return t;
}();

// Standard base64 with padding; blanks, tabs and line breaks between the
// characters are allowed, anything after the padding is not. Stops at the
// first character that cannot belong, so a candidate whose "body" runs
// over later blocks costs no more than the way to the first of them.
std::optional<std::vector<uint8_t>> DecodeBody(std::string_view body) {
  // Sized for the most the body can hold and cut to what it held: no
  // growth checks per byte.
  std::vector<uint8_t> out(body.size() / 4 * 3);
  size_t o = 0;
  uint32_t quantum = 0;
  size_t n = 0;
  int pad = 0;
  bool done = false;
  for (char c : body) {
    uint8_t v = kDecode[static_cast<uint8_t>(c)];
    if (v == kSkip) continue;
    if (done || v == kBad) return std::nullopt;
    if (v == kPad) {
      // Padding only in the last quantum, only in its last two places.
      if (n < 2) return std::nullopt;
      ++pad;
      v = 0;
    } else if (pad > 0) {
      return std::nullopt;
    }
    quantum = quantum << 6 | v;
    if (++n < 4) continue;
    out[o] = static_cast<uint8_t>(quantum >> 16);
    out[o + 1] = static_cast<uint8_t>(quantum >> 8);
    out[o + 2] = static_cast<uint8_t>(quantum);
    o += 3 - static_cast<size_t>(pad);
    quantum = 0;
    n = 0;
    done = pad > 0;
  }
  if (n != 0) return std::nullopt;
  out.resize(o);
  return out;
}

// Positions of later matches found while looking at earlier candidates,
// kept so that no byte is searched twice: each lookup of a candidate starts
// at or after the one before it.
class Scanner {
 public:
  explicit Scanner(std::string_view data) : data_(data) {}

  // The first closing-line start ("\n-----END ") at or after `from`.
  size_t EndFrom(size_t from) {
    if (end_from_ == kNone || from < end_from_ || (end_at_ != kNone && end_at_ < from)) {
      end_at_ = data_.find(kEnd, from);
      end_from_ = from;
    }
    return end_at_;
  }

  // Where the header lines ("Key: value") that start at `from` end: the
  // first line without a colon, or the end of the data.
  size_t HeadersEnd(size_t from) {
    if (hdr_from_ == kNone || from < hdr_from_ || from > hdr_end_) {
      hdr_from_ = from;
      hdr_end_ = from;
      while (hdr_end_ < data_.size()) {
        size_t next;
        if (LineAt(data_, hdr_end_, next).find(':') == kNone) break;
        hdr_end_ = next;
      }
    }
    return hdr_end_;
  }

 private:
  std::string_view data_;
  size_t end_from_ = kNone, end_at_ = kNone;
  size_t hdr_from_ = kNone, hdr_end_ = kNone;
};

}  // namespace

std::optional<PemBlock> DecodeFirstPem(std::string_view data) {
  Scanner scan(data);
  size_t pos = 0;
  while (true) {
    // An opening line at the very start of the data needs no line feed
    // before it.
    size_t type_at;
    if (pos == 0 && data.starts_with(kBegin.substr(1))) {
      type_at = kBegin.size() - 1;
    } else if (size_t at = data.find(kBegin, pos == 0 ? 0 : pos - 1); at != kNone) {
      type_at = at + kBegin.size();
    } else {
      return std::nullopt;
    }
    size_t body_at;
    std::string_view type = LineAt(data, type_at, body_at);
    pos = body_at;  // a failed candidate: the search goes on after its opening line
    if (!type.ends_with(kDashes)) continue;
    type.remove_suffix(kDashes.size());

    // Header lines are skipped; the first line without a colon starts the
    // body. Running out of data there means no block can follow.
    const size_t headers_end = scan.HeadersEnd(body_at);
    if (headers_end >= data.size()) return std::nullopt;
    const bool headers = headers_end != body_at;
    const std::string_view rest = data.substr(headers_end);

    size_t end_at;
    size_t trailer_at;
    if (!headers && rest.starts_with(kEnd.substr(1))) {
      end_at = headers_end;
      trailer_at = headers_end + kEnd.size() - 1;
    } else {
      end_at = scan.EndFrom(headers_end);
      // No closing line from here on: none for any later candidate either.
      if (end_at == kNone) return std::nullopt;
      trailer_at = end_at + kEnd.size();
    }

    // The closing line repeats the type and ends with five dashes and
    // nothing but white space.
    std::string_view trailer = data.substr(trailer_at);
    if (!trailer.starts_with(type)) continue;
    trailer.remove_prefix(type.size());
    if (!trailer.starts_with(kDashes)) continue;
    size_t after;
    if (!LineAt(trailer, kDashes.size(), after).empty()) continue;

    auto bytes = DecodeBody(data.substr(headers_end, end_at - headers_end));
    if (!bytes) continue;
    return PemBlock{std::string(type), std::move(*bytes)};
  }
}

}  // namespace veltra::sigvet

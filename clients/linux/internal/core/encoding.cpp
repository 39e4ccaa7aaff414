/*
 * Converts bytes to and from base64 and hex text, and wipes memory. Both base64 forms share one
 * encoder and one decoder, which take the alphabet or its reverse map and a padding flag; the
 * public functions only choose these. Decoders return either the whole result or an error, so
 * output built before a bad byte is dropped.
 */
#include "core/encoding.h"

#include <string.h>

#include <array>

namespace veltra::core {
namespace {

constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeMap = std::array<int8_t, 256>;

// Reverse table indexed by byte value: the symbol's 6-bit value, or -1 for bytes outside the
// alphabet. '=' is in neither alphabet, so it maps to -1 too and Decode handles it apart.
constexpr DecodeMap MakeDecodeMap(std::string_view alphabet) {
  DecodeMap m{};
  for (auto& v : m) v = -1;
  for (size_t i = 0; i < alphabet.size(); ++i) m[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return m;
}

constexpr DecodeMap kStdMap = MakeDecodeMap(kStdAlphabet);
constexpr DecodeMap kURLMap = MakeDecodeMap(kURLAlphabet);

Error Corrupt(size_t offset) { return Errorf("illegal base64 data at input byte {}", offset); }

std::string Encode(std::span<const uint8_t> in, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes from the top: "foo" is 0x666f6f,
    // giving 25, 38, 61, 47, or "Zm9v".
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = in.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, and the missing low bits stay zero, as Decode demands: "f" gives
  // indexes 25 and 32, "Zg".
  uint32_t v = uint32_t{in[i]} << 16;
  if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
  out += alphabet[(v >> 18) & 63];
  out += alphabet[(v >> 12) & 63];
  if (rest == 2) {
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  } else if (pad) {
    out += "==";
  }
  return out;
}

// Decodes quantum by quantum, reporting the offsets of the first offending
// byte the way the error texts expect. Unlike lenient decoders, line breaks
// and other white space are errors, and the unused bits of a final partial
// quantum must be zero, so every byte string has exactly one accepted text.
Result<Bytes> Decode(std::string_view src, const DecodeMap& map, bool padded) {
  Bytes out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  while (si < src.size()) {
    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    for (size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        // One symbol holds only 6 bits, less than a byte, and the padded form needs full groups.
        // The offset is the start of the group: "Zg" with padding required reports 0.
        if (j == 1 || padded) return std::unexpected(Corrupt(si - j));
        dlen = j;
        break;
      }
      char c = src[si++];
      int8_t v = map[static_cast<uint8_t>(c)];
      if (v >= 0) {
        dbuf[j] = static_cast<uint8_t>(v);
        continue;
      }
      if (c != '=' || !padded) return std::unexpected(Corrupt(si - 1));
      // Padding: only after two or three symbols, and it ends the input.
      if (j < 2) return std::unexpected(Corrupt(si - 1));
      // After two symbols a second '=' must follow. "Zg=" reports 3, the end of the input; "Zg=x"
      // reports 2, the lone '='.
      if (j == 2) {
        if (si == src.size()) return std::unexpected(Corrupt(src.size()));
        if (src[si] != '=') return std::unexpected(Corrupt(si - 1));
        ++si;
      }
      if (si < src.size()) return std::unexpected(Corrupt(si));
      dlen = j;
      break;
    }
    // Symbols that were absent count as zero, so in a partial group the bytes past the decoded
    // ones hold just the leftover bits: "Zh" gives 0x66, 0x10, 0x00, and the 0x10 is refused
    // below.
    uint32_t v = (uint32_t{dbuf[0]} << 18) | (uint32_t{dbuf[1]} << 12) | (uint32_t{dbuf[2]} << 6) | dbuf[3];
    uint8_t b0 = static_cast<uint8_t>(v >> 16), b1 = static_cast<uint8_t>(v >> 8), b2 = static_cast<uint8_t>(v);
    switch (dlen) {
      case 4:
        out.insert(out.end(), {b0, b1, b2});
        break;
      case 3:
        if (b2 != 0) return std::unexpected(Corrupt(si - 1));
        out.insert(out.end(), {b0, b1});
        break;
      case 2:
        // si has already passed any padding, so the offset depends on the form: "Zh==" reports 4 -
        // 2 = 2, "Zh" reports 0.
        if (b1 != 0 || b2 != 0) return std::unexpected(Corrupt(si - 2));
        out.push_back(b0);
        break;
    }
    if (dlen < 4) break;
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) { return Encode(data, kStdAlphabet, true); }

std::string Base64Encode(std::string_view data) {
  return Base64Encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

Result<Bytes> Base64Decode(std::string_view text) { return Decode(text, kStdMap, true); }

std::string Base64URLEncode(std::span<const uint8_t> data) { return Encode(data, kURLAlphabet, false); }

Result<Bytes> Base64URLDecode(std::string_view text) { return Decode(text, kURLMap, false); }

std::string HexEncode(std::span<const uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<Bytes> HexDecode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  // Written as i + 1 < size because size() - 1 would wrap around on empty text.
  for (; i + 1 < text.size(); i += 2) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      uint8_t bad = static_cast<uint8_t>(hi < 0 ? text[i] : text[i + 1]);
      return Fail(Errorf("encoding/hex: invalid byte: U+{:04X} {:?}", bad, static_cast<char>(bad)));
    }
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  // A character without a partner is checked as a digit first: "00z" reports the bad 'z', "abc"
  // the odd length.
  if (i < text.size()) {
    uint8_t last = static_cast<uint8_t>(text[i]);
    if (HexValue(text[i]) < 0)
      return Fail(Errorf("encoding/hex: invalid byte: U+{:04X} {:?}", last, static_cast<char>(last)));
    return Fail(Error("encoding/hex: odd length hex string"));
  }
  return out;
}

void Wipe(void* p, size_t n) {
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}

}  // namespace veltra::core

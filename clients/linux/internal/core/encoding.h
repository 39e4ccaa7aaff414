// Strict base64 and hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::core {

using Bytes = std::vector<uint8_t>;

// Standard alphabet with padding.
std::string Base64Encode(std::span<const uint8_t> data);
std::string Base64Encode(std::string_view data);
// Strict: the standard alphabet, correct padding, no white space, no
// non-zero trailing bits. Errors say "illegal base64 data at input byte N".
Result<Bytes> Base64Decode(std::string_view text);

// URL-safe alphabet without padding (strict the same way).
std::string Base64URLEncode(std::span<const uint8_t> data);
Result<Bytes> Base64URLDecode(std::string_view text);

std::string HexEncode(std::span<const uint8_t> data);
Result<Bytes> HexDecode(std::string_view text);

// Zeroes memory in a way the optimiser keeps.
void Wipe(void* p, size_t n);
template <class C>
void Wipe(C& c) {
  Wipe(c.data(), c.size() * sizeof(*c.data()));
}

}  // namespace veltra::core

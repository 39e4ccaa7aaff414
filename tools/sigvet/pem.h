// Textual encoding of binary blocks ("-----BEGIN TYPE-----", base64 lines,
// "-----END TYPE-----").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::sigvet {

struct PemBlock {
  std::string type;
  std::vector<uint8_t> bytes;
};

// The first well-formed block of `data`. Text before it and after it is
// ignored, as are "Key: value" header lines at the top of the block; a
// candidate block that is malformed (no closing line of the same type, bad
// base64) is skipped and the search goes on after its opening line.
std::optional<PemBlock> DecodeFirstPem(std::string_view data);

}  // namespace veltra::sigvet

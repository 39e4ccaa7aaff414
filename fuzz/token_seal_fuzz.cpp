// The sealed token file: any bytes in its place are refused unless they are
// a box of the key, and whatever is sealed opens to itself.
#include <array>

#include "config/seal.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  static const std::array<uint8_t, 32> key = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto bytes = fuzz::Text(data, size);
  auto opened = config::DecryptAESGCM(key, bytes);
  if (size < 28) fuzz::Require(!opened, "shorter than nonce and tag never opens");
  auto sealed = config::EncryptAESGCM(key, bytes);
  fuzz::Require(sealed.has_value(), "sealing works");
  auto back = config::DecryptAESGCM(key, *sealed);
  fuzz::Require(back.has_value() && back->text() == bytes, "a sealed file opens to what was sealed");
  return 0;
}

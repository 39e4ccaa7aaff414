// wg show's output as the status command and the session panel read it.
#include "fuzz/fuzz_check.h"
#include "tunnel/manager/manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  const auto text = fuzz::Text(data, size);
  tunnel::StatusInfo info;
  tunnel::parseWgShow(text, info);
  auto [rx, tx] = tunnel::parseTransfer(text);
  fuzz::Require(rx >= 0 && tx >= 0, "byte counts are never negative");
  fuzz::Require(tunnel::parseByteValue(text) >= 0, "a byte value is never negative");
  return 0;
}

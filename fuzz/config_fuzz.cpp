// config.json: whatever a file holds either decodes to settings that
// survive a save and a load unchanged, or is refused.
#include "config/config.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  auto cfg = config::DecodeConfig(fuzz::Text(data, size));
  if (!cfg) return 0;
  auto back = config::DecodeConfig(config::EncodeConfig(*cfg));
  fuzz::Require(back.has_value(), "saved settings load");
  fuzz::Require(*back == *cfg, "settings survive a save and a load");
  return 0;
}

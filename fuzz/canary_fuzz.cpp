// The warrant canary as the service serves it: decoded and checked against
// the build's pinned key, which must never accept what it did not sign.
#include <chrono>

#include "core/json.h"
#include "crypto/canary.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  auto doc = core::ParseJson(fuzz::Text(data, size));
  if (!doc) return 0;
  crypto::WarrantCanary c;
  if (!crypto::FromJson(*doc, c)) return 0;
  // A pinned key of zeros: no input can carry a valid signature for it.
  const std::string pinned(88, 'A');
  auto r = crypto::verifyCanaryAt(pinned, std::chrono::system_clock::now(), c);
  fuzz::Require(r.Status != crypto::CanaryStatus::Verified, "nothing verifies without its signature");
  fuzz::Require(!r.Reason.empty(), "a failed check says why");
  return 0;
}

// The account API's answers: the first byte picks the wire record, the rest
// is the body. A record that decodes encodes to text that decodes to the
// same record.
#include <string>

#include "fuzz/fuzz_check.h"
#include "models/models.h"

namespace {

// The body itself is never compared with its encoding, so input may differ in spacing or key
// order. The first Dump sets the reference text, and T needs Parse and Dump but no operator==.
template <class T>
void RoundTrip(std::string_view body) {
  using namespace veltra;
  auto rec = models::Parse<T>(body);
  if (!rec) return;
  const std::string once = models::Dump(*rec);
  auto again = models::Parse<T>(once);
  fuzz::Require(again.has_value(), "an encoded record decodes");
  // Comparing texts catches a value that changes on the second pass, but not a field that Dump
  // leaves out both times.
  fuzz::Require(models::Dump(*again) == once, "decode and encode are stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra::models;
  // Without this, data[0] would be read out of bounds and size - 1 would wrap. A single byte
  // passes and gives an empty body.
  if (size == 0) return 0;
  const auto body = veltra::fuzz::Text(data + 1, size - 1);
  // The remainder is 0 to 13, so default takes only 13: byte 27 gives 13 and picks WhoAmI, byte 28
  // gives 0. A new case needs a larger divisor, which also remaps the first bytes of saved inputs.
  switch (data[0] % 14) {
    case 0:
      RoundTrip<LoginResponse>(body);
      break;
    case 1:
      RoundTrip<TokenPair>(body);
      break;
    case 2:
      RoundTrip<APIError>(body);
      break;
    case 3:
      RoundTrip<ConnectResponse>(body);
      break;
    case 4:
      RoundTrip<MultiHopResponse>(body);
      break;
    case 5:
      RoundTrip<ServerListResponse>(body);
      break;
    case 6:
      RoundTrip<AccountInfo>(body);
      break;
    case 7:
      RoundTrip<BillingStatus>(body);
      break;
    case 8:
      RoundTrip<DeviceListResponse>(body);
      break;
    case 9:
      RoundTrip<PasskeyListResponse>(body);
      break;
    case 10:
      RoundTrip<TOTPSetupResponse>(body);
      break;
    case 11:
      RoundTrip<RecoveryEnvelope>(body);
      break;
    case 12:
      RoundTrip<VersionInfo>(body);
      break;
    default:
      RoundTrip<WhoAmI>(body);
      break;
  }
  return 0;
}

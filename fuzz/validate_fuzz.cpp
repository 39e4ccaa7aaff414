// The input checks of the settings and account forms: every validator on
// the same text, and a value they accept is accepted again as it came out.
#include "config/validate.h"
#include "fuzz/fuzz_check.h"

namespace {

template <class F>
void Stable(F validate, std::string_view text) {
  auto ok = validate(text);
  if (!ok) return;
  auto again = validate(*ok);
  veltra::fuzz::Require(again.has_value() && *again == *ok, "a validated value validates to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra::config;
  const auto text = veltra::fuzz::Text(data, size);
  Stable(ValidateDNSServer, text);
  Stable(ValidateExitCountry, text);
  Stable(ValidateServerID, text);
  Stable(ValidateSplitApp, text);
  Stable(ValidateEmail, text);
  Stable(ValidateTOTPCode, text);
  Stable(ValidateTheme, text);
  (void)ValidatePassword(text);
  (void)PublicDNS(text);
  (void)DNSPresetFor(text);
  (void)DNSPresetLabel(text);
  (void)NormalizeRecoveryEmail(text);
  return 0;
}

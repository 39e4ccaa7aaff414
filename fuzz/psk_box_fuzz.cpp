// The connect answer's psk_box: base64, then ML-KEM-1024 ciphertext, nonce
// and AES-GCM box. Any bytes from the service must fail cleanly.
#include "fuzz/fuzz_check.h"
#include "pqpsk/pqpsk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  static const auto key = pqpsk::NewKey();
  if (!key) return 0;
  const auto box = fuzz::Text(data, size);
  auto opened = key->Open(box);
  std::string psk;
  auto st = pqpsk::Unseal(*key, box, psk);
  // An empty box means no pre-shared key at all, which Unseal accepts.
  if (!box.empty()) fuzz::Require(opened.has_value() == st.has_value(), "Open and Unseal agree");
  if (!opened) fuzz::Require(opened.error().Is(pqpsk::kErrMalformedBox), "every failure is a malformed box");
  return 0;
}

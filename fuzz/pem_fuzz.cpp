// sigvet's PEM reader: the first well-formed block of any file.
#include "fuzz/fuzz_check.h"
#include "tools/sigvet/pem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  const auto text = fuzz::Text(data, size);
  auto block = sigvet::DecodeFirstPem(text);
  if (!block) return 0;
  // A block is made of the text: its type is on an opening line, and its
  // bytes come from base64 of at most the text's length.
  fuzz::Require(text.find("-----BEGIN " + block->type + "-----") != std::string_view::npos, "type from the text");
  fuzz::Require(block->bytes.size() <= size * 3 / 4, "bytes bounded by the text");
  return 0;
}

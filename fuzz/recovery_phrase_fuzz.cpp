// A recovery phrase as the user types it: words split at blanks, checked
// word by word, with suggestions for what was typed.
#include <sstream>
#include <string>
#include <vector>

#include "crypto/mnemonic.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  const std::string text(fuzz::Text(data, size));
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  auto entropy = crypto::EntropyFromMnemonic(words);
  const auto bad = crypto::BadWords(words);
  if (entropy) {
    fuzz::Require(bad.empty(), "a phrase that opens has no bad word");
    auto again = crypto::Mnemonic(std::span<const uint8_t>(entropy->data(), entropy->size()));
    fuzz::Require(again.has_value() && again->size() == crypto::kPhraseWords, "the entropy gives 12 words back");
  }
  for (int i : bad) fuzz::Require(i >= 0 && static_cast<size_t>(i) < words.size(), "bad word positions are in range");
  fuzz::Require(crypto::SuggestWords(text, 5).size() <= 5, "suggestions are capped");
  return 0;
}

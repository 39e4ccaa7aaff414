/*
 * Converts between 16 bytes of entropy and a 12-word phrase, and helps a user correct typed words.
 * The list is split once from the compiled-in text, and the word index is built from that list, so
 * encoding and decoding agree on every position. Both directions use a 17-byte bit buffer, most
 * significant bit first, whose last byte carries the checksum nibble. Typed input goes through the
 * same trimming and lower-casing before it is looked up or compared.
 */
#include "crypto/mnemonic.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "core/text.h"
#include "crypto/primitives.h"
#include "crypto/wordlist_text.h"

namespace veltra::crypto {
namespace {

// Eleven bits address 2^11 = 2048 words, so an index read from the bit buffer stays within a full
// list.
constexpr int kBitsPerWord = 11;
constexpr size_t kListSize = 2048;

// The list words as views into the compiled-in text, in list order.
const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    out.reserve(kListSize);
    std::string_view text = wordlistText();
    // Blank lines are skipped and a missing final newline is accepted. The trim also removes a
    // carriage return, which would otherwise become part of the word.
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view piece = core::TrimSpace(text.substr(0, nl));
      if (!piece.empty()) out.push_back(piece);
      text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return out;
  }();
  return list;
}

std::string normalise(std::string_view text) { return core::AsciiLower(core::TrimSpace(text)); }

uint8_t checksumNibble(std::span<const uint8_t> entropy) {
  auto digest = Sha256(entropy);
  uint8_t nibble = digest[0] >> 4;
  core::Wipe(digest);
  return nibble;
}

}  // namespace

// The keys are views into the compiled-in text, so the map copies no word.
const std::unordered_map<std::string_view, int>& wordIndex() {
  // A function-local static is initialised once, thread-safely.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    const auto& list = words();
    m.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) m.emplace(list[i], static_cast<int>(i));
    return m;
  }();
  return index;
}

core::Result<std::vector<std::string>> Mnemonic(std::span<const uint8_t> entropy) {
  if (entropy.size() != kEntropySize) {
    return core::Fail(core::Errorf("expected {} bytes of entropy, got {}", kEntropySize, entropy.size()));
  }
  // 132 bits: the entropy, then the checksum nibble in the high bits of a
  // seventeenth byte.
  std::array<uint8_t, kEntropySize + 1> bits{};
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  bits[kEntropySize] = static_cast<uint8_t>(checksumNibble(entropy) << 4);
  const auto& list = words();
  std::vector<std::string> out;
  out.reserve(kPhraseWords);
  for (size_t w = 0; w < kPhraseWords; ++w) {
    int index = 0;
    for (int b = 0; b < kBitsPerWord; ++b) {
      // Bits are numbered from the top of byte 0. Word 1 starts at bit 11, which is byte 1, shift
      // 4. Word 11 covers bits 121 to 131: the last seven entropy bits and then the four checksum
      // bits.
      size_t bit = w * kBitsPerWord + static_cast<size_t>(b);
      index = index << 1 | ((bits[bit / 8] >> (7 - bit % 8)) & 1);
    }
    out.emplace_back(list[static_cast<size_t>(index)]);
  }
  core::Wipe(bits);
  return out;
}

core::Result<Entropy> EntropyFromMnemonic(std::span<const std::string> phrase) {
  if (phrase.size() != kPhraseWords) {
    return core::Fail(core::Errorf("expected {} words, got {}", kPhraseWords, phrase.size()));
  }
  const auto& index = wordIndex();
  std::array<uint8_t, kEntropySize + 1> bits{};
  for (size_t w = 0; w < kPhraseWords; ++w) {
    auto it = index.find(normalise(phrase[w]));
    if (it == index.end()) {
      core::Wipe(bits);
      return core::Fail(core::Errorf("{} is not a recovery-phrase word", core::Quote(phrase[w])));
    }
    for (int b = 0; b < kBitsPerWord; ++b) {
      size_t bit = w * kBitsPerWord + static_cast<size_t>(b);
      // Mirrors the loop in Mnemonic: b = 0 takes the word's highest bit. The buffer starts
      // zeroed, so only set bits need writing.
      if ((it->second >> (kBitsPerWord - 1 - b)) & 1) bits[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  Entropy entropy;
  std::copy(bits.begin(), bits.begin() + kEntropySize, entropy.data());
  const uint8_t given = bits[kEntropySize] >> 4;
  core::Wipe(bits);
  // Four bits catch most mistakes but not all: about one in sixteen random sequences of list words
  // passes.
  if (checksumNibble(entropy.span()) != given) return core::Fail("recovery phrase checksum does not match");
  return entropy;
}

std::vector<std::string> Wordlist() {
  const auto& list = words();
  return {list.begin(), list.end()};
}

bool IsWord(std::string_view text) { return wordIndex().contains(normalise(text)); }

std::vector<int> BadWords(std::span<const std::string> phrase) {
  std::vector<int> bad;
  for (size_t i = 0; i < phrase.size(); ++i) {
    if (!IsWord(phrase[i])) bad.push_back(static_cast<int>(i));
  }
  return bad;
}

std::vector<std::string> SuggestWords(std::string_view typed, int max) {
  const std::string text = normalise(typed);
  if (text.empty() || max <= 0) return {};
  const size_t p = std::min<size_t>(text.size(), 4);
  const std::string_view prefix = std::string_view(text).substr(0, p);
  std::vector<std::string> by_prefix;
  std::vector<std::string> near;
  for (std::string_view w : words()) {
    // A word that shares the prefix never reaches the distance test, so it cannot appear in both
    // groups.
    if (w.size() >= p && w.substr(0, p) == prefix) {
      by_prefix.emplace_back(w);
    } else if (editDistanceWithin(text, w, 2)) {
      near.emplace_back(w);
    }
  }
  by_prefix.insert(by_prefix.end(), near.begin(), near.end());
  // The cut comes after the groups are joined, so near matches are dropped before any prefix
  // match.
  if (by_prefix.size() > static_cast<size_t>(max)) by_prefix.resize(static_cast<size_t>(max));
  return by_prefix;
}

std::vector<int> SamplePositions(int n, int k) {
  std::set<int> picked;
  // The set discards repeats and sorts the rest. Stopping at n distinct values lets n = 2, k = 5
  // finish with two, and a zero or negative n never reaches UniformBelow.
  while (static_cast<int>(picked.size()) < k && static_cast<int>(picked.size()) < n) {
    auto v = UniformBelow(static_cast<uint32_t>(n));
    if (!v) return {};
    picked.insert(static_cast<int>(*v));
  }
  return {picked.begin(), picked.end()};
}

// Keeps two rows of the distance table. For "ab" and "ba" the rows are 0 1 2, then 1 1 1, then 2 1
// 2, so the distance is 2.
bool editDistanceWithin(std::string_view a, std::string_view b, int limit) {
  const auto la = static_cast<int>(a.size());
  const auto lb = static_cast<int>(b.size());
  if (std::abs(la - lb) > limit) return false;
  std::vector<int> prev(static_cast<size_t>(lb) + 1);
  std::vector<int> cur(static_cast<size_t>(lb) + 1);
  for (int j = 0; j <= lb; ++j) prev[static_cast<size_t>(j)] = j;
  for (int i = 1; i <= la; ++i) {
    cur[0] = i;
    int row_min = cur[0];
    for (int j = 1; j <= lb; ++j) {
      const auto uj = static_cast<size_t>(j);
      const int cost = a[static_cast<size_t>(i - 1)] == b[uj - 1] ? 0 : 1;
      cur[uj] = std::min({prev[uj] + 1, cur[uj - 1] + 1, prev[uj - 1] + cost});
      row_min = std::min(row_min, cur[uj]);
    }
    // The smallest value in a row never falls in later rows, so the final distance cannot come
    // back under the limit.
    if (row_min > limit) return false;
    std::swap(prev, cur);
  }
  return prev[static_cast<size_t>(lb)] <= limit;
}

}  // namespace veltra::crypto

// The 12-word recovery phrase: 16 bytes of entropy and a 4-bit checksum
// (the high nibble of the entropy's SHA-256) written as 12 words of 11 bits
// each from the BIP-39 English list, and the word tools that check what a
// user types.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "platform/mlkem/mlkem1024.h"

namespace veltra::crypto {

inline constexpr size_t kEntropySize = 16;
inline constexpr size_t kPhraseWords = 12;

using Entropy = platform::mlkem::SecretBytes<kEntropySize>;

// The 12 words of 16 entropy bytes; any other length is an error.
core::Result<std::vector<std::string>> Mnemonic(std::span<const uint8_t> entropy);

// The entropy behind 12 words. Words may carry any letter case and
// surrounding white space. Errors, in the order they are checked: the word
// count, the first word not in the list (quoted as given), the checksum.
core::Result<Entropy> EntropyFromMnemonic(std::span<const std::string> words);

// The 2048 list words in list order (a fresh copy on each call).
std::vector<std::string> Wordlist();

// Whether `text`, trimmed and lower-cased, is a list word.
bool IsWord(std::string_view text);

// Word to index, built once on first use and read-only afterwards.
const std::unordered_map<std::string_view, int>& wordIndex();

// Positions (from 0, ascending) of the entries that are not list words.
std::vector<int> BadWords(std::span<const std::string> words);

// Up to `max` list words the user may have meant by `typed`: first the words
// sharing its first (up to) four letters, then the words within two edits of
// it, each group in list order.
std::vector<std::string> SuggestWords(std::string_view typed, int max);

// min(n, k) distinct positions below n, ascending, drawn from the
// cryptographic random source; empty when the source fails or n or k is
// not positive.
std::vector<int> SamplePositions(int n, int k);

// Whether the byte-wise Levenshtein distance of a and b is at most `limit`;
// gives up as soon as the answer is known to be no.
bool editDistanceWithin(std::string_view a, std::string_view b, int limit);

}  // namespace veltra::crypto

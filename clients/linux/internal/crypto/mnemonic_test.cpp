/*
 * Checks the recovery phrase code against the published BIP-39 vectors and word list, then against
 * hand-made input. Encoding and decoding are tested on the same vector rows, so a matching error
 * in both directions would still show against the expected phrase. The refusal cases pin the exact
 * messages and the order of the checks. The remaining tests cover the typing aids, the random
 * position picker and the bounded edit distance.
 */
#include "crypto/mnemonic.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/json.h"
#include "testing/support/support.h"

namespace veltra::crypto {
namespace {

using veltra::testing::ReadFile;

// Splits on any run of white space, so it reads a phrase on one line as well as a word list with
// one word per line.
std::vector<std::string> Split(const std::string& phrase) {
  std::vector<std::string> out;
  std::istringstream in(phrase);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The phrase for sixteen zero bytes. Its last word differs from the others because it also carries
// the checksum bits.
const std::vector<std::string> kZeroPhrase =
    Split("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

TEST(Mnemonic, KnownAnswersBothWays) {
  const auto path = veltra::testing::VectorFile("bip39-vectors.json");
  VELTRA_ASSERT_VECTOR(path);
  auto doc = core::ParseJson(ReadFile(path));
  ASSERT_TRUE(doc);
  int rows = 0;
  for (const auto& row : (*doc)["english"]) {
    const std::string hex = row[0].get<std::string>();
    const std::string phrase = row[1].get<std::string>();
    // Two hex digits make a byte, so 32 digits are the 16 bytes Mnemonic accepts. Rows for longer
    // entropy would be refused.
    if (hex.size() != 32) continue;  // the recovery phrase is always 12 words
    SCOPED_TRACE(phrase);
    auto entropy = core::HexDecode(hex);
    ASSERT_TRUE(entropy);
    auto words = Mnemonic(*entropy);
    ASSERT_TRUE(words) << words.error().Message();
    EXPECT_EQ(Join(*words), phrase);
    auto back = EntropyFromMnemonic(Split(phrase));
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(core::HexEncode(back->span()), hex);
    ++rows;
  }
  // Without this count, a vector file with no matching rows would pass with nothing tested.
  EXPECT_EQ(rows, 8);
}

TEST(Mnemonic, CompiledListIsTheEnglishList) {
  const auto path = veltra::testing::VectorFile("bip39-english.txt");
  VELTRA_ASSERT_VECTOR(path);
  // Comparing whole vectors checks the order as well as the words, which matters because a word's
  // position is the value it encodes.
  EXPECT_EQ(Split(ReadFile(path)), Wordlist());
  EXPECT_EQ(wordIndex().size(), 2048u);
  // The last word of the list sits at 2047, which shows that indexes start from 0.
  EXPECT_EQ(wordIndex().at("zoo"), 2047);
}

TEST(Mnemonic, WrongEntropyLength) {
  // Covers empty input and one byte either side of the right size. The 32-byte case is a valid
  // BIP-39 length but is still refused here.
  for (size_t n : {0, 15, 17, 32}) {
    auto r = Mnemonic(std::vector<uint8_t>(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "expected 16 bytes of entropy, got " + std::to_string(n));
  }
}

TEST(Mnemonic, ReadingBackForgivesCaseAndBlanks) {
  auto typed = kZeroPhrase;
  typed[0] = "  ABANDON";
  typed[5] = "Abandon\t";
  typed[11] = " About \n";
  auto r = EntropyFromMnemonic(typed);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(core::HexEncode(r->span()), std::string(32, '0'));
  EXPECT_TRUE(IsWord("  Zoo"));
  // Only the ends are trimmed, so a blank inside a word makes it unknown.
  EXPECT_FALSE(IsWord("zo o"));
}

TEST(Mnemonic, ReadingBackRefusesBadPhrases) {
  const auto legal = Split("legal winner thank year wave sausage worth useful legal winner thank yellow");
  // Takes the vector by value, so each case edits its own copy and the shared phrase stays intact.
  auto with = [](std::vector<std::string> w, size_t at, std::string word) {
    w[at] = std::move(word);
    return w;
  };
  auto eleven = kZeroPhrase;
  eleven.pop_back();
  auto thirteen = kZeroPhrase;
  thirteen.push_back("zzzz");  // the count is checked before any word
  auto swapped = legal;
  std::swap(swapped[0], swapped[1]);
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string error;
  };
  // The last two cases contain only list words, so the checksum alone can refuse them. Ending the
  // zero phrase in "abandon", index 0, leaves the entropy unchanged but gives checksum 0 where
  // "about", index 3, gives 3.
  const Case cases[] = {
      {"eleven words", eleven, "expected 12 words, got 11"},
      {"thirteen words", thirteen, "expected 12 words, got 13"},
      {"no words", {}, "expected 12 words, got 0"},
      {"misspelt word, quoted as typed", with(kZeroPhrase, 3, " Abandn\t"),
       R"(" Abandn\t" is not a recovery-phrase word)"},
      {"another list word", with(kZeroPhrase, 11, "abandon"), "recovery phrase checksum does not match"},
      {"two words swapped", swapped, "recovery phrase checksum does not match"},
  };
  for (const auto& c : cases) {
    auto r = EntropyFromMnemonic(c.words);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
  }
}

// Positions count from 0 and come back in phrase order, whatever the kind of mistake.
TEST(Mnemonic, BadWordsArePositions) {
  auto words = kZeroPhrase;
  words[2] = "abandn";
  words[8] = "xyzzy";
  EXPECT_EQ(BadWords(words), (std::vector<int>{2, 8}));
  EXPECT_TRUE(BadWords(kZeroPhrase).empty());
}

TEST(Mnemonic, Suggestions) {
  using V = std::vector<std::string>;
  struct Case {
    std::string typed;
    int max;
    V want;
  };
  // For " Q" the prefix is the single letter q, and the limit of four keeps the first four q words
  // in list order. Blank input and a limit of zero return nothing.
  const Case cases[] = {
      {"abandn", 4, {"abandon"}},  // same first four letters; nothing else near enough to fill
      {" Q", 4, {"quality", "quantum", "quarter", "question"}},
      {"", 4, {}},
      {"   ", 4, {}},
      {"zoo", 0, {}},
  };
  for (const auto& c : cases) {
    auto got = SuggestWords(c.typed, c.max);
    EXPECT_LE(got.size(), static_cast<size_t>(std::max(c.max, 0))) << c.typed;
    // Only the first suggestion is fixed here, because words within two edits may follow it.
    if (c.typed == "abandn") {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], "abandon");
    } else {
      EXPECT_EQ(got, c.want) << "typed " << c.typed;
    }
  }
  // A transposed pair at the start matches no prefix but is two edits away.
  auto near = SuggestWords("ablance", 4);
  EXPECT_NE(std::find(near.begin(), near.end(), "balance"), near.end());
  // Prefix matches come before near matches.
  auto mixed = SuggestWords("zoo", 10);
  ASSERT_FALSE(mixed.empty());
  EXPECT_EQ(mixed[0], "zoo");
}

TEST(Mnemonic, SamplePositions) {
  std::vector<int> seen(12);
  for (int round = 0; round < 200; ++round) {
    auto p = SamplePositions(12, 3);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // The positions are sorted, so any duplicate would be next to its twin.
    EXPECT_TRUE(std::adjacent_find(p.begin(), p.end()) == p.end());
    for (int v : p) {
      ASSERT_TRUE(v >= 0 && v < 12);
      ++seen[static_cast<size_t>(v)];
    }
  }
  // 600 draws: every position comes up (a miss has odds below 1e-20).
  for (int v = 0; v < 12; ++v) EXPECT_GT(seen[static_cast<size_t>(v)], 0) << v;
  // Asking for more positions than exist returns each of them once. The zero and negative cases
  // below must end at once without a draw.
  EXPECT_EQ(SamplePositions(2, 5), (std::vector<int>{0, 1}));
  EXPECT_TRUE(SamplePositions(0, 3).empty());
  EXPECT_TRUE(SamplePositions(5, 0).empty());
  EXPECT_TRUE(SamplePositions(-1, 2).empty());
}

TEST(Mnemonic, EditDistance) {
  struct Case {
    std::string a, b;
    int limit;
    bool want;
  };
  // The cases reach each exit. "abc" and "abcdef" differ by three in length and fail before any
  // row is computed. "abcd" and "wxyz" have equal lengths, and their row minimums go 1, 2, 3, 4,
  // so limit 3 fails in the fourth row.
  const Case cases[] = {
      {"abandon", "abandon", 0, true},
      {"", "", 0, true},
      {"", "ab", 2, true},
      {"abc", "abcdef", 2, false},
      {"kitten", "sitting", 3, true},
      {"kitten", "sitting", 2, false},
      {"ab", "ba", 1, false},
      {"ab", "ba", 2, true},
      {"abcd", "wxyz", 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editDistanceWithin(c.a, c.b, c.limit), c.want) << c.a << " / " << c.b << " within " << c.limit;
  }
}

}  // namespace
}  // namespace veltra::crypto

/*
 * Drives the decoder with byte strings and compares the names of the keys that come out. A table
 * covers plain keys, escape sequences, swallowed reports and broken input, each row decoded both
 * whole and one byte at a time. The other tests check what stays pending between reads and that
 * random input is always used up.
 */
#include "platform/loop/decoder.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltra::platform::loop {
namespace {

using Names = std::vector<std::string>;

// With split set, the decoder sees each prefix of a sequence first and must hold it back without
// giving a key too early.
Names Decode(const std::string& bytes, bool split) {
  KeyDecoder d;
  std::vector<Key> keys;
  if (split) {
    for (char c : bytes) d.Feed(std::string_view(&c, 1), keys);
  } else {
    d.Feed(bytes, keys);
  }
  // Without this, rows that end in a lone ESC or a cut character would leave bytes waiting and
  // lose their last keys.
  d.Flush(keys);
  Names out;
  for (const auto& k : keys) out.push_back(k.String());
  return out;
}

TEST(KeyDecoderTest, BytesToNames) {
  // In the last row the scan stops at index 64, so ESC, [ and 62 of the 70 digits are dropped; the
  // other 8 digits and the A come out as typed keys.
  struct Case {
    std::string bytes;
    Names want;
  } cases[] = {
      {"a", {"a"}},
      {"G", {"G"}},
      {" ", {" "}},
      {"abc", {"a", "b", "c"}},  // one read, one key each
      {"\r", {"enter"}},
      {"\n", {"ctrl+j"}},
      {"\t", {"tab"}},
      {"\x7f", {"backspace"}},
      {"\x08", {"backspace"}},
      {"\x03", {"ctrl+c"}},
      {"\x0b", {"ctrl+k"}},
      {"\x01\x05", {"ctrl+a", "ctrl+e"}},
      {std::string(1, '\0'), {"ctrl+@"}},
      {"\x1c\x1d\x1e\x1f", {"ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_"}},
      {"\033", {"esc"}},
      {"\033\033", {"esc", "esc"}},
      {"\033a", {"alt+a"}},
      {"\033G", {"alt+G"}},
      {"\033\r", {"alt+enter"}},
      {"\033\xC3\xA9", {"alt+é"}},
      {"\033[A\033[B\033[C\033[D", {"up", "down", "right", "left"}},
      {"\033OA\033OB\033OC\033OD", {"up", "down", "right", "left"}},
      {"\033[H\033[F\033OH\033OF", {"home", "end", "home", "end"}},
      {"\033[1~\033[4~\033[7~\033[8~", {"home", "end", "home", "end"}},
      {"\033[2~\033[3~\033[5~\033[6~", {"insert", "delete", "pgup", "pgdown"}},
      {"\033[Z", {"shift+tab"}},
      {"\033OP\033[15~\033[24~", {"f1", "f5", "f12"}},
      {"\033[1;5A\033[1;2F\033[3;3~", {"ctrl+up", "shift+end", "alt+delete"}},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", {"é", "日", "\U0001F600"}},
      {"\xFF", {"\xEF\xBF\xBD"}},
      {"a\xC3(", {"a", "\xEF\xBF\xBD", "("}},  // a broken sequence costs only its own byte
      {"\xE6\x97", {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
      // Answers and reports are swallowed, not typed.
      {"\033]11;rgb:0000/0000/0000\ax", {"x"}},
      {"\033]11;rgb:ffff/ffff/ffff\033\\y", {"y"}},
      {"\033[?62;22cz", {"z"}},
      {"\033[<0;1;2Mq", {"q"}},
      {"\033[99~\033[1;5X", {}},
      // Garbage and truncated sequences.
      {"\033[", {"alt+["}},
      {"\033O", {"alt+O"}},
      {"\033[1;", {}},
      {"\033[1\x03", {"ctrl+c"}},
      {"\033]unterminated", {}},
      // Past 64 bytes a sequence is garbage: dropped, and what follows is typed.
      {"\033[" + std::string(70, '1') + "A", {"1", "1", "1", "1", "1", "1", "1", "1", "A"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes, false), c.want) << c.bytes;
    EXPECT_EQ(Decode(c.bytes, true), c.want) << c.bytes << " byte by byte";
  }
}

TEST(KeyDecoderTest, LoneEscWaitsForTheTimeOut) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.Feed("\033", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.Pending());
  // ESC [ may still grow into an arrow key, so it waits; a Flush at this point would give alt+[
  // instead.
  d.Feed("[", keys);
  EXPECT_TRUE(d.Pending());
  d.Feed("A", keys);  // the rest came in time: one key
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].String(), "up");
  EXPECT_FALSE(d.Pending());
  d.Feed("\033", keys);
  d.Flush(keys);  // the time-out passed: esc
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].type, KeyType::kEsc);
  EXPECT_FALSE(d.Pending());
  // A character cut between reads waits too.
  d.Feed("\xE6", keys);
  // The lead byte E6 announces three bytes, so one alone is held, not replaced by U+FFFD.
  EXPECT_TRUE(d.Pending());
  d.Feed("\x97\xA5", keys);
  EXPECT_EQ(keys.back().rune, U'日');
}

TEST(KeyDecoderTest, RandomBytesNeverStall) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(15);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 40, '\0');
    // About one byte in four is ESC, so that many inputs enter the escape sequence paths.
    for (auto& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? '\033' : rng());
    KeyDecoder d;
    std::vector<Key> keys;
    d.Feed(bytes, keys);
    d.Flush(keys);
    EXPECT_FALSE(d.Pending());
    // Each decoding step uses at least one byte and adds at most one key, so there can't be more
    // keys than bytes.
    EXPECT_LE(keys.size(), bytes.size());
  }
}

}  // namespace
}  // namespace veltra::platform::loop

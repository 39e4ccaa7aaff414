/*
 * Feeds TextInput scripted keys and values and compares the resulting text, cursor and rendered
 * line. Keys turns a compact script into key events, which the editing and limit tests pass to
 * Update one by one. The view tests compare exact bytes, with kCur and kOff round the cursor cell,
 * so the fixture fixes the colour depth before each test.
 */
#include "platform/input/text_input.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "platform/style/depth.h"

namespace veltra::platform::input {
namespace {

using loop::Key;
using loop::KeyType;

// Reverse video on, and the reset that follows the cursor cell.
const std::string kCur = "\033[7m";
const std::string kOff = "\033[0m";

// Keys in a compact form: "<bs>" "<del>" "<left>" "<right>" "<home>" "<end>"
// "<^a>" "<^e>" "<alt-x>", anything else typed as characters.
std::vector<Key> Keys(const std::u32string& script) {
  std::vector<Key> out;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != U'<') {
      out.push_back(loop::RuneKey(script[i]));
      continue;
    }
    // Each '<' in a script needs its '>', because `i` jumps to where that is found; a literal '<'
    // therefore cannot be typed this way. A name that matches none of the tests below adds no key.
    const size_t end = script.find(U'>', i);
    const std::u32string name = script.substr(i + 1, end - i - 1);
    i = end;
    if (name == U"bs") out.push_back(loop::NamedKey(KeyType::kBackspace));
    if (name == U"del") out.push_back(loop::NamedKey(KeyType::kDelete));
    if (name == U"left") out.push_back(loop::NamedKey(KeyType::kLeft));
    if (name == U"right") out.push_back(loop::NamedKey(KeyType::kRight));
    if (name == U"home") out.push_back(loop::NamedKey(KeyType::kHome));
    if (name == U"end") out.push_back(loop::NamedKey(KeyType::kEnd));
    // Control is given by the type only and the ctrl flag is not set here, as Update returns early
    // on that flag.
    if (name == U"^a") out.push_back(Key{.type = KeyType::kCtrl, .rune = U'a'});
    if (name == U"^e") out.push_back(Key{.type = KeyType::kCtrl, .rune = U'e'});
    if (name == U"^k") out.push_back(Key{.type = KeyType::kCtrl, .rune = U'k'});
    if (name == U"alt-x") out.push_back(loop::RuneKey(U'x', true));
    if (name == U"enter") out.push_back(loop::NamedKey(KeyType::kEnter));
  }
  return out;
}

class TextInputTest : public ::testing::Test {
 protected:
  // Reverse video is still expected at this depth, as the strings with kCur show.
  void SetUp() override { style::SetColourDepth(cells::Depth::kNone); }
};

TEST_F(TextInputTest, Editing) {
  // `cursor` counts characters, not bytes. In "ab<left><left><left><right>x" the cursor goes 2, 1,
  // 0, stays at 0, then 1, so x lands between the letters and leaves it at 2.
  struct Case {
    std::u32string keys;
    std::string value;
    int cursor;
  } cases[] = {
      {U"abc", "abc", 3},
      {U"abc<bs>", "ab", 2},
      {U"abc<left><left><bs>", "bc", 0},
      {U"abc<home>x", "xabc", 1},
      {U"abc<home><del>", "bc", 0},
      {U"abc<del>", "abc", 3},
      {U"<bs><left>", "", 0},
      {U"abc<^a>1<^e>2", "1abc2", 5},
      {U"ab<left><left><left><right>x", "axb", 2},
      {U"ab<end><right>c", "abc", 3},
      {U"日本<left>x", "日x本", 2},
      {U"a<alt-x><^k><enter>b", "ab", 2},  // what the input does not know is left alone
      {U"a b", "a b", 3},
  };
  for (const auto& c : cases) {
    TextInput in;
    in.Focus();
    for (const auto& k : Keys(c.keys)) in.Update(k);
    EXPECT_EQ(in.Value(), c.value) << in.Value();
    EXPECT_EQ(in.Cursor(), c.cursor) << in.Value();
  }
  // A new input starts without focus and must ignore a key whether it comes bare or inside a Msg.
  // After Focus the same message types its letter, while a WindowSize message holds no key and
  // changes nothing.
  TextInput blurred;
  blurred.Update(loop::RuneKey(U'a'));
  EXPECT_EQ(blurred.Value(), "");
  blurred.Update(loop::Msg(loop::RuneKey(U'a')));
  EXPECT_EQ(blurred.Value(), "");
  blurred.Focus();
  blurred.Update(loop::Msg(loop::RuneKey(U'a')));
  blurred.Update(loop::Msg(loop::WindowSize{80, 24}));
  EXPECT_EQ(blurred.Value(), "a");
}

TEST_F(TextInputTest, LimitCountsCharacters) {
  TextInput in;
  in.limit = 3;
  in.Focus();
  for (const auto& k : Keys(U"日本語です")) in.Update(k);  // a paste is cut at the limit
  // Three characters but nine bytes, so a limit counted in bytes would fail here.
  EXPECT_EQ(in.Value(), "日本語");
  in.SetValue("abcdef");
  EXPECT_EQ(in.Value(), "abc");
  EXPECT_EQ(in.Cursor(), 3);
  // Outside text is sanitised on the way in.
  in.limit = 0;
  // The ESC goes but its "[31m" stays as plain text, the tab becomes a blank, and C2 85 is the
  // control U+0085, which is dropped.
  in.SetValue("a\033[31mb\tc\xC2\x85");
  EXPECT_EQ(in.Value(), "a[31mb c");
  in.Reset();
  EXPECT_EQ(in.Value(), "");
  EXPECT_EQ(in.Cursor(), 0);
}

TEST_F(TextInputTest, Views) {
  TextInput in;
  in.prompt = "/";
  in.placeholder = "city, country or id";
  EXPECT_EQ(in.View(), "/city, country or id");
  EXPECT_FALSE(in.Focus());  // the blink is no command
  // With an empty value the cursor covers the first character of the placeholder instead of adding
  // a cell.
  EXPECT_EQ(in.View(), "/" + kCur + "c" + kOff + "ity, country or id");
  in.SetValue("zur");
  EXPECT_EQ(in.View(), "/zur" + kCur + " " + kOff);
  in.SetCursor(1);
  EXPECT_EQ(in.View(), "/z" + kCur + "u" + kOff + "r");
  // Blurring hides the cursor cell but leaves the value and position as they were.
  in.Blur();
  EXPECT_EQ(in.View(), "/zur");
  TextInput pw;
  pw.echo = Echo::kMasked;
  pw.SetValue("secret");
  EXPECT_EQ(pw.View(), "••••••");
  // Masking affects only what is drawn; Value would still return the real text.
  EXPECT_EQ(pw.View().find("secret"), std::string::npos);
}

// The text scrolls within its width and keeps the cursor in view: a long
// palette line fits a narrow screen on one line.
TEST_F(TextInputTest, ScrollsToKeepTheCursorVisible) {
  // Wide characters can leave a cell unused. For "日本語です" with the cursor at 2 and width 5,
  // starting at 日 would need 4 + 2 cells, so the view starts at 本; 本 and 語 take 4, and the next
  // character would make 6.
  struct Case {
    std::string value;
    int cursor;
    int width;
    std::string want;
  } cases[] = {
      {"abcdef", 6, 4, "def" + kCur + " " + kOff},      {"abcdef", 0, 4, kCur + "a" + kOff + "bcd"},
      {"abcdef", 3, 4, "abc" + kCur + "d" + kOff},      {"abc", 3, 4, "abc" + kCur + " " + kOff},
      {"日本語です", 5, 5, "です" + kCur + " " + kOff}, {"日本語です", 2, 5, "本" + kCur + "語" + kOff},
  };
  for (const auto& c : cases) {
    TextInput in;
    in.width = c.width;
    in.SetValue(c.value);
    in.Focus();
    // Must follow SetValue, which puts the cursor at the end.
    in.SetCursor(c.cursor);
    EXPECT_EQ(in.View(), c.want) << c.value << " at " << c.cursor;
  }
  // Moving back to the start scrolls back; an 80-character line in 54 cells.
  TextInput palette;
  palette.prompt = ":";
  palette.width = 54;
  palette.Focus();
  for (int i = 0; i < 80; ++i) palette.Update(loop::RuneKey(static_cast<char32_t>('a' + i % 26)));
  // One cell of prompt, 53 letters and the cursor blank make 55.
  EXPECT_EQ(cells::Width(palette.View()), 55);
  palette.CursorStart();
  // The prefix compared is the prompt, the cursor's opening sequence and the first letter, which
  // shows that the offset is back at 0.
  EXPECT_EQ(palette.View().substr(0, 1 + kCur.size() + 1), ":" + kCur + "a");
  // The cursor now covers a letter and needs no blank, so 54 letters follow the prompt and the
  // width is unchanged.
  EXPECT_EQ(cells::Width(palette.View()), 55);
}

}  // namespace
}  // namespace veltra::platform::input

// Key bindings: which names a binding answers, and the hint, footer text
// and help-screen key text made from it.
#include "ui/tui/kit/binding.h"

#include <gtest/gtest.h>

#include "ui/tui/kit/theme.h"

namespace veltra::tui {
namespace {

constexpr binding kAdd{.keys = {"a", "+"}, .help = "add"};
constexpr binding kBack{.keys = {"q", "esc"}, .shown = "esc", .help = "back"};
constexpr binding kTyping{.shown = "type", .help = "to search"};

TEST(BindingTest, AnswersItsKeysOnly) {
  EXPECT_TRUE(kAdd.answers("a"));
  EXPECT_TRUE(kAdd.answers("+"));
  EXPECT_TRUE(kBack.answers("esc"));
  // Case counts, and a key with no name never matches the unused slots.
  for (const char* k : {"A", "x", "escape", "", " "}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(kAdd.answers(k));
    EXPECT_FALSE(kBack.answers(k));
    EXPECT_FALSE(kTyping.answers(k));
  }
  static_assert(kBack.answers("q"), "bindings are usable in constant expressions");
}

TEST(BindingTest, HintsShowTheKeyTextAndHelp) {
  // The first key stands for the binding unless it says how it is shown.
  EXPECT_EQ(hint(kAdd), key("a", "add"));
  EXPECT_EQ(hint(kBack), key("esc", "back"));
  EXPECT_EQ(hint(kAdd, "add an app"), key("a", "add an app"));
  EXPECT_EQ(hints({&kAdd, &kBack}), (std::vector<std::string>{key("a", "add"), key("esc", "back")}));
  EXPECT_EQ(plainHints({&kTyping, &kAdd, &kBack}), "type to search \u00B7 a add \u00B7 esc back");
  EXPECT_EQ(plainHints({&kBack}), "esc back");
  EXPECT_EQ(helpKeys({&kAdd, &kBack}), "a / esc");
  EXPECT_EQ(helpKeys({&kAdd}), "a");
}

}  // namespace
}  // namespace veltra::tui

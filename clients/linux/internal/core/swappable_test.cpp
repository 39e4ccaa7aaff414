#include "core/swappable.h"

#include <string>

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

const std::string& Real() {
  static const std::string real = "real";
  return real;
}

constinit Swappable<std::string> g_value(&Real);

std::shared_ptr<const std::string> SetValue(std::shared_ptr<const std::string> v) { return g_value.Set(std::move(v)); }

using ScopedValue = ScopedSwap<std::string, &SetValue>;

// Guards put back what they found, innermost first, and a handle taken
// before a swap stays valid after its value was swapped out.
TEST(Swappable, GuardsNestAndHeldHandlesOutliveTheSwap) {
  EXPECT_EQ(g_value.Current().get(), &Real());
  std::shared_ptr<const std::string> held;
  {
    ScopedValue outer("outer");
    EXPECT_EQ(*g_value.Current(), "outer");
    {
      ScopedValue inner("inner");
      held = g_value.Current();
    }
    EXPECT_EQ(*g_value.Current(), "outer");
  }
  EXPECT_EQ(*held, "inner");
  EXPECT_EQ(g_value.Current().get(), &Real());
  EXPECT_EQ(g_value.Set(nullptr), nullptr);
}

}  // namespace
}  // namespace veltra::core

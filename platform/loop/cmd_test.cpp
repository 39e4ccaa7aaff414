/*
 * Checks commands as plain values: how Batch drops, collapses and nests its entries, what the
 * accessors show without running anything, and what Run and Answer return. The last test covers
 * Msg, which holds a value of any type and gives it back only to a caller asking for that type.
 */
#include "platform/loop/cmd.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltra::platform::loop {
namespace {

using namespace std::chrono_literals;

struct Answer {
  int n;
};

Cmd Named(const std::string& label, int n = 0) {
  return Do(label, [n] { return Answer{n}; });
}

TEST(CmdTest, BatchDropsEmptiesAndCollapses) {
  EXPECT_FALSE(Batch());
  EXPECT_FALSE(Batch(Cmd(), Cmd()));
  const Cmd one = Batch(Cmd(), Named("fetchWho"), Cmd());
  EXPECT_EQ(one.kind(), Cmd::Kind::kDo);  // one left is that command, not a batch
  EXPECT_EQ(one.Label(), "fetchWho");
  // Batch(Cmd()) is itself empty and gets dropped, so four arguments leave three children.
  const Cmd nested = Batch(Named("tick"), Batch(Named("a"), Cmd(), Named("b")), Batch(Cmd()), Quit());
  EXPECT_EQ(nested.kind(), Cmd::Kind::kBatch);
  ASSERT_EQ(nested.Children().size(), 3u);
  EXPECT_EQ(nested.Children()[1].kind(), Cmd::Kind::kBatch);
  EXPECT_EQ(Labels(nested), (std::vector<std::string>{"tick", "a", "b", "quit"}));
  EXPECT_TRUE(Labels(Cmd()).empty());
  // A vector is not a Cmd, so the template's constraint rejects it and the plain overload runs on
  // a copy.
  std::vector<Cmd> list = {Cmd(), Named("x")};
  EXPECT_EQ(Batch(list).Label(), "x");
}

TEST(CmdTest, ReadableWithoutRunning) {
  const Cmd t = Tick("tick", 250ms, [](auto) { return Answer{7}; });
  EXPECT_EQ(t.Delay(), 250ms);
  const Cmd e = Exec("prime", {"sudo", "-v"}, [](Status s) { return Answer{s ? 0 : 1}; });
  EXPECT_EQ(e.Argv(), (std::vector<std::string>{"sudo", "-v"}));
  // A failed Status tests false, so the callback answers 1.
  EXPECT_EQ(e.Answer(std::unexpected(Error{"exit status 1"})).As<Answer>()->n, 1);
  // Run calls the function here: a test can look at a command's answer.
  EXPECT_EQ(Named("x", 3).Run().As<Answer>()->n, 3);
  // Returns at once; the 250 ms delay plays no part in Run.
  EXPECT_EQ(t.Run().As<Answer>()->n, 7);
  EXPECT_EQ(Suspend("pin", [] { return Answer{9}; }).Run().As<Answer>()->n, 9);
  EXPECT_FALSE(Quit().Run());
  EXPECT_FALSE(Cmd().Run());
  EXPECT_EQ(Cmd().Label(), "");
}

TEST(MsgTest, OpenSetOfTypes) {
  struct Other {};
  const Msg m = Answer{5};
  ASSERT_TRUE(m.Is<Answer>());
  EXPECT_EQ(m.As<Answer>()->n, 5);
  EXPECT_EQ(m.As<Other>(), nullptr);
  EXPECT_EQ(m.As<WindowSize>(), nullptr);
  const Msg copy = m;  // shares the value
  EXPECT_EQ(copy.As<Answer>(), m.As<Answer>());
  EXPECT_FALSE(Msg());
}

}  // namespace
}  // namespace veltra::platform::loop

// The security key's turn, with a stand-in for the libfido2 tool: the
// terminal is handed over under the tool's label, the key's answer reaches
// the finish request (which runs only after), and a failure of the key is
// shown in the passkey package's words without a finish request.
#include "ui/tui/flows/key_turn.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "passkey/passkey.h"

namespace veltra::tui {
namespace {

const keyTurnLabels kLabels{"Verifying", "passkeyAssert", "passkeyFinish"};

TEST(KeyTurn, HandsOverThenFinishesWithTheKeysAnswer) {
  std::vector<std::string> seen;
  const formMsg turn = keyTurn(
      kLabels, "{\"challenge\":\"c1\"}",
      [&](std::string_view opts) -> core::Result<std::string> {
        seen.push_back("tool " + std::string(opts));
        return std::string("assertion-1");
      },
      [&](const std::string& answer) -> loop::Msg {
        seen.push_back("finish " + answer);
        return formFinished(nullptr);
      });
  EXPECT_EQ(turn.working, "Verifying");
  EXPECT_EQ(turn.then.kind(), loop::Cmd::Kind::kSuspend);
  EXPECT_EQ(turn.then.Label(), "passkeyAssert");

  const loop::Msg back = turn.then.Run();
  EXPECT_EQ(seen, std::vector<std::string>{"tool {\"challenge\":\"c1\"}"});  // the finish waits for the screen
  const formMsg* next = back.As<formMsg>();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->err);
  EXPECT_EQ(next->working, "Verifying");
  EXPECT_EQ(next->then.Label(), "passkeyFinish");
  EXPECT_NE(next->then.Run().As<formMsg>(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"tool {\"challenge\":\"c1\"}", "finish assertion-1"}));
}

TEST(KeyTurn, AFailedKeyIsShownInThePasskeyWordsAndFinishesNothing) {
  bool finished = false;
  const formMsg turn = keyTurn(
      kLabels, "{}", [](std::string_view) -> core::Result<std::string> { return core::Fail(passkey::kErrCancelled); },
      [&](const std::string&) -> loop::Msg {
        finished = true;
        return formFinished(nullptr);
      });
  const loop::Msg msg = turn.then.Run();
  const formMsg* back = msg.As<formMsg>();
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->err);
  EXPECT_EQ(back->err->Message(), "the security key was not touched in time");
  EXPECT_FALSE(back->then);
  EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace veltra::tui

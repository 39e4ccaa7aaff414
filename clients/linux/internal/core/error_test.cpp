/*
 * Checks error chains from building to printing: texts grow with each wrap, while sentinels and
 * typed payloads stay reachable through wraps, marks and joins. It also covers the Result helpers
 * and the difference between the raw message and the formatted one.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

inline const Sentinel kErrGone{"gone"};
// Same text as kErrGone on purpose: only the address tells them apart.
inline const Sentinel kErrOther{"gone"};

struct Payload {
  int code;
};

TEST(Error, WrapBuildsTheChainTextAndKeepsSentinelAndPayload) {
  Error base = Error::WithPayload("api error 402", Payload{402});
  Error wrapped = Error::Wrap("connect", Error::Wrap("request", base));
  EXPECT_EQ(wrapped.Message(), "connect: request: api error 402");
  ASSERT_NE(wrapped.As<Payload>(), nullptr);
  EXPECT_EQ(wrapped.As<Payload>()->code, 402);
  // A payload is found by its exact type, so asking for int finds nothing although Payload holds
  // one.
  EXPECT_EQ(wrapped.As<int>(), nullptr);

  Error s = Error::Wrap("lookup", kErrGone);
  EXPECT_TRUE(s.Is(kErrGone));
  EXPECT_FALSE(s.Is(kErrOther)) << "sentinels compare by identity, not by text";
  EXPECT_FALSE(Error("gone").Is(kErrGone));

  Error marked = Error::Mark(wrapped, kErrOther);
  EXPECT_EQ(marked.Message(), wrapped.Message());
  EXPECT_TRUE(marked.Is(kErrOther));
  ASSERT_NE(marked.As<Payload>(), nullptr);
  EXPECT_EQ(marked.As<Payload>()->code, 402);
}

TEST(Error, JoinSeparatesWithSemicolonAndSeesEveryPart) {
  Error j = Join({Error("remove kill switch: nft failed"), Error::Wrap("down", kErrGone)});
  EXPECT_EQ(j.Message(), "remove kill switch: nft failed; down: gone");
  EXPECT_TRUE(j.Is(kErrGone));
  EXPECT_EQ(Join({Error("one")}).Message(), "one");
}

TEST(Error, ResultHelpers) {
  Result<int> bad = Fail("broken");
  Result<int> wrapped = WrapErr(bad, "read state");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().Message(), "read state: broken");
  // A successful result passes through and the context is unused.
  EXPECT_EQ(*WrapErr(Result<int>(7), "x"), 7);
  EXPECT_EQ(fmt::format("Error: {}", Errorf("unknown {}", 3)), "Error: unknown 3");
}

TEST(Error, PrintsWithOutsideBytesMadeSafe) {
  // A child's or the service's text inside an error cannot drive the
  // terminal it is printed on; the message itself is kept as it came.
  Error e = Error::Wrap("wg-quick up", Error("exit status 1: \x1b]0;pwned\x07\nline two \xff\xc2\x9b"));
  // ESC, BEL and the UTF-8 encoded control U+009B disappear, the line break stays, and the invalid
  // byte 0xff becomes U+FFFD.
  EXPECT_EQ(fmt::format("{}", e), "wg-quick up: exit status 1: ]0;pwned\nline two \xef\xbf\xbd");
  EXPECT_EQ(e.Message(), "wg-quick up: exit status 1: \x1b]0;pwned\x07\nline two \xff\xc2\x9b");
  // Errorf formats e in its safe form, and printing the new error sanitises that text again
  // without changing it.
  EXPECT_EQ(fmt::format("{}", Errorf("again: {}", e)), "again: " + fmt::format("{}", e));
}

}  // namespace
}  // namespace veltra::core

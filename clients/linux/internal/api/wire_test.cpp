// The client's pure parts: path segments, e-mail normalisation, raw JSON
// bodies and the classification of errors.
#include "api/wire.h"

#include <gtest/gtest.h>

#include "api/errors.h"
#include "api/path.h"
#include "models/models.h"

namespace veltra::api {
namespace {

TEST(PathSegment, EscapesIdentifiersAsOneSegment) {
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {
      {"dev-1_a~b", "dev-1_a~b"},
      {"a.b", "a.b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"a/b", "a%2Fb"},
      {"../account", "..%2Faccount"},
      {"x y?#%", "x%20y%3F%23%25"},
      {"\xc3\xa9", "%C3%A9"},
      {"a\r\nb", "a%0D%0Ab"},
  };
  for (const auto& c : cases) {
    auto got = PathSegment(c.id);
    ASSERT_TRUE(got) << c.id;
    EXPECT_EQ(*got, c.want) << c.id;
  }
  EXPECT_FALSE(PathSegment(""));
}

TEST(NormaliseEmail, LowerCasesThenTrims) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"User@Example.COM", "user@example.com"},
      {"  a@b.c\t\n", "a@b.c"},
      {"\xc3\x9c"
       "ber@X.de",
       "\xc3\xbc"
       "ber@x.de"},  // Ü
      {"   ", ""},
      {"\xff"
       "A@b",
       "\xff"
       "a@b"},  // a stray byte stays
      // Unicode white space is trimmed too (no-break space, next line,
      // ideographic space); a zero-width space is not white space.
      {"\xc2\xa0"
       "A@b.c"
       "\xc2\x85\xe3\x80\x80",
       "a@b.c"},
      {"\xe2\x80\x8b"
       "a@b ",
       "\xe2\x80\x8b"
       "a@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseEmail(c.in), c.want) << c.in;
}

TEST(RawJson, SplicedByteForByteAndValidated) {
  const std::string raw = "{ \"id\" : \"x\", \"n\" : 1.50, \"u\":\"\\u00e9\" }";
  EXPECT_EQ(SpliceRawJson("assertion", raw, "temp_token", "t\"1"),
            "{\"assertion\":" + raw + ",\"temp_token\":\"t\\\"1\"}");
  EXPECT_TRUE(ValidateRawJson(raw, "assertion"));
  for (const char* bad : {"", "{", "{} {}", "nul", "{\"a\":1,}"}) {
    EXPECT_FALSE(ValidateRawJson(bad, "assertion")) << bad;
  }
}

// A body that does not parse is said in the user's terms; one the size
// limit cut names the limit, which is then the reason.
TEST(DecodeBody, AnswersThatAreNotJSON) {
  struct Case {
    bool cut;
    std::string want;
  };
  const Case cases[] = {
      {false,
       "the service's answer was not JSON (HTTP 200, application/json); a captive portal or proxy may be in the way"},
      {true, "the service's answer passed the 10 MiB limit (HTTP 200, application/json)"},
  };
  for (const auto& c : cases) {
    HttpResponse answer{.status = 200, .body = R"({"api_version":"11111)", .content_type = "application/json"};
    answer.cut = c.cut;
    auto v = DecodeBody<models::VersionInfo>(answer);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), c.want);
    ASSERT_NE(v.error().As<NotJSONAnswer>(), nullptr);
    EXPECT_EQ(RawJsonBody(answer).error().Message(), c.want);
  }
}

TEST(StatusError, TextAndTerminalClassification) {
  const StatusError with_text{.Code = 401, .Message = "invalid credentials"};
  EXPECT_EQ(with_text.ToError().Message(), "invalid credentials");
  EXPECT_EQ((StatusError{.Code = 502}).ToError().Message(), "HTTP 502");

  struct Case {
    core::Error err;
    bool terminal;
  } cases[] = {
      {StatusError{.Code = 401}.ToError(), true},
      {StatusError{.Code = 402}.ToError(), true},
      {StatusError{.Code = 403}.ToError(), true},
      {core::Error::Wrap("heartbeat", core::Error::Wrap("x", StatusError{.Code = 403}.ToError())), true},
      {StatusError{.Code = 404}.ToError(), false},
      {StatusError{.Code = 500}.ToError(), false},
      // A proxy's page and a redirect say nothing about the sign-in.
      {StatusError{.Code = 403, .ForeignBody = true}.ToError(), false},
      {StatusError{.Code = 401, .ForeignBody = true}.ToError(), false},
      {RedirectAnswer{.Code = 302}.ToError(), false},
      {core::Error("HTTP 401"), false},
      {core::Error(kErrNotLoggedIn), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTerminalAuthError(c.err), c.terminal) << c.err.Message();

  auto wrapped = core::Error::Wrap("connect", StatusError{.Code = 402, .MFAMethods = {"totp"}}.ToError());
  const StatusError* se = AsStatusError(wrapped);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Code, 402);
  EXPECT_EQ(se->MFAMethods, std::vector<std::string>{"totp"});
  EXPECT_EQ(wrapped.Message(), "connect: HTTP 402");
}

}  // namespace
}  // namespace veltra::api

/*
 * Checks the two option parsers by feeding them JSON text and comparing the fields of the result.
 * Assertion parsing covers the wrapping, the time-out, the credential list and a very large
 * challenge; creation parsing covers the relying party, the user, the algorithm and the remaining
 * choices. Most tests are tables whose values are spliced into a small valid document, so one
 * member varies at a time, and the failing input is printed beside the mismatch. Nothing is shared
 * between tests but two helpers.
 */
#include "passkey/options.h"

#include <gtest/gtest.h>

#include "veltra/build_settings.h"

namespace veltra::passkey {
namespace {

using namespace std::chrono_literals;

core::Bytes B(std::string_view s) { return core::Bytes(s.begin(), s.end()); }

// A creation option set with one member replaced or added.
std::string Creation(std::string_view extra) {
  // The ids are base64url: the challenge text stands for "challenge" and the user id for "user-1".
  // The challenge is kept as text while the user id is decoded, which is why later checks compare
  // userID with B("user-1").
  std::string base = R"("challenge":"Y2hhbGxlbmdl","user":{"id":"dXNlci0x","name":"ann"})";
  // The comma is added only when there is an extra member, since a trailing comma would make the
  // JSON invalid and the parse would fail for the wrong reason.
  return "{" + base + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

TEST(Options, WrappedAndBareReadTheSame) {
  const std::string inner =
      R"({"challenge":"abc","rpId":"veltra-vpn.example","userVerification":"required","timeout":120000,)"
      R"("allowCredentials":[{"type":"public-key","id":"Y3JlZC0x"},{"id":"Y3JlZC0y"}]})";
  for (const std::string& json : {inner, R"({"publicKey":)" + inner + "}"}) {
    auto o = parseAssertionOptions(json);
    ASSERT_TRUE(o) << o.error().Message();
    EXPECT_EQ(o->challenge, "abc");
    EXPECT_EQ(o->rpID, "veltra-vpn.example");
    EXPECT_EQ(o->userVerification, "required");
    EXPECT_EQ(o->timeout, 120s);
    EXPECT_EQ(o->allowCredentials, (std::vector<core::Bytes>{B("cred-1"), B("cred-2")}));
  }
  // A "publicKey" that is not an object: the outer members are the options.
  auto outer = parseAssertionOptions(R"({"publicKey":"x","challenge":"abc"})");
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->challenge, "abc");
  EXPECT_EQ(outer->rpID, settings::kWebAuthnRpId);
  EXPECT_EQ(outer->userVerification, "preferred");
}

TEST(Options, RefusedOptions) {
  struct Case {
    std::string json;
    std::string error;
  };
  // Each text must fail in both parsers with the same message. Creation checks the challenge
  // before the user, so it reports the bare text here although no case has a user. In the last
  // case "publicKey" is an object, so the challenge outside it is not looked at.
  const Case cases[] = {
      {"not json", "invalid passkey challenge"},
      {"[1,2]", "invalid passkey challenge"},
      {R"({"challenge":""})", "invalid passkey challenge"},
      {R"({"challenge":7})", "invalid passkey challenge"},
      {R"({"publicKey":{"rpId":"x"},"challenge":"abc"})", "invalid passkey challenge"},
  };
  for (const auto& c : cases) {
    auto a = parseAssertionOptions(c.json);
    ASSERT_FALSE(a) << c.json;
    EXPECT_EQ(a.error().Message(), c.error) << c.json;
    auto r = parseCreationOptions(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().Message(), c.error) << c.json;
  }
}

TEST(Options, Timeout) {
  // Values are milliseconds. 60000 is raised to the 90 s floor, while 90001 is just above it and
  // stays exact. A string, a fraction and null are not integers and count as absent. The last
  // value is above the signed 64-bit range, so it also counts as absent and gives the floor; the
  // one before it fits, and is held at the largest count instead.
  const std::pair<std::string, std::chrono::nanoseconds> cases[] = {
      {"60000", 90s},
      {"120000", 120s},
      {"90001", 90001ms},
      {"0", 90s},
      {"-5", 90s},
      {"\"120000\"", 90s},
      {"120000.5", 90s},
      {"null", 90s},
      // Beyond what nanoseconds can count: held at the largest time-out, not wrapped.
      {"9223372036854775807", std::chrono::nanoseconds::max()},
      {"18446744073709551615", 90s},
  };
  for (const auto& [value, want] : cases) {
    auto o = parseAssertionOptions(R"({"challenge":"abc","timeout":)" + value + "}");
    ASSERT_TRUE(o) << value;
    EXPECT_EQ(o->timeout, want) << value;
  }
  // No "timeout" member at all gives the same floor as an unusable one.
  EXPECT_EQ(parseAssertionOptions(R"({"challenge":"abc"})")->timeout, 90s);
}

TEST(Options, AllowedCredentials) {
  // Two kinds of bad entry differ. An id that is a string but does not decode is skipped by
  // itself, so the first list still gives two credentials. An entry of the wrong JSON type empties
  // the whole list, even when a good id such as "Y3JlZC0x" came before it.
  const std::pair<std::string, std::vector<core::Bytes>> cases[] = {
      // Padding and blanks are tolerated; the standard alphabet and empty ids are not.
      {R"([{"id":" Y3JlZC0x== "},{"id":"a+b/"},{"id":""},{"id":"Y3JlZC0y"}])", {B("cred-1"), B("cred-2")}},
      {R"([{"id":"++++"}])", {}},
      {R"([{"id":"Y3JlZC0x"},"x"])", {}},
      {R"([{"id":"Y3JlZC0x"},{"id":5}])", {}},
      {R"({"id":"Y3JlZC0x"})", {}},
  };
  for (const auto& [list, want] : cases) {
    auto o = parseAssertionOptions(R"({"challenge":"abc","allowCredentials":)" + list + "}");
    // The parse still succeeds when the list is unusable; only the credentials are left empty.
    ASSERT_TRUE(o) << list;
    EXPECT_EQ(o->allowCredentials, want) << list;
  }
}

TEST(Options, CreationRelyingPartyAndUser) {
  struct Case {
    std::string extra;
    std::string rp;
  };
  const std::string def(settings::kWebAuthnRpId);
  // "rpId" is read only when "rp" is absent. Both an "rp" without an id and one that is a plain
  // string therefore end at the built-in default, not at "other.example".
  const Case cases[] = {
      {R"("rp":{"id":"veltra-vpn.example","name":"Veltra"})", "veltra-vpn.example"},
      {R"("rp":{"name":"Veltra"},"rpId":"other.example")", def},  // rp settles it, even without an id
      {R"("rp":"junk","rpId":"other.example")", def},
      {R"("rpId":"other.example")", "other.example"},
      {"", def},
  };
  for (const auto& c : cases) {
    auto o = parseCreationOptions(Creation(c.extra));
    ASSERT_TRUE(o) << c.extra;
    EXPECT_EQ(o->rpID, c.rp) << c.extra;
    EXPECT_EQ(o->userID, B("user-1"));
    EXPECT_EQ(o->userName, "ann");
    EXPECT_EQ(o->attestation, "none");
    EXPECT_EQ(o->userVerification, "preferred");
  }

  auto user = [](std::string_view u) {
    return parseCreationOptions(std::string(R"({"challenge":"abc","user":)") + std::string(u) + "}");
  };
  // Inside a raw literal, \n reaches the JSON parser as an escape and becomes a real line break in
  // the id, which is then trimmed before decoding. With no name given, the user name falls back to
  // "Veltra".
  for (std::string_view padded : {R"({"id":"dXNlci0x"})", R"({"id":"dXNlci0x=="})", R"({"id":"  dXNlci0x\n"})"}) {
    auto o = user(padded);
    ASSERT_TRUE(o) << padded;
    EXPECT_EQ(o->userID, B("user-1"));
    EXPECT_EQ(o->userName, "Veltra");
  }
  // A user that is not an object gives "no user"; an object whose id is missing, empty or not
  // decodable gives "no user id".
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"id":"a+b/"})", "invalid passkey challenge: no user id"},
      {R"({"id":""})", "invalid passkey challenge: no user id"},
      {R"({"name":"ann"})", "invalid passkey challenge: no user id"},
      {R"("ann")", "invalid passkey challenge: no user"},
      {"null", "invalid passkey challenge: no user"},
  };
  for (const auto& [u, text] : refused) {
    auto o = user(u);
    ASSERT_FALSE(o) << u;
    EXPECT_EQ(o.error().Message(), text) << u;
  }
  EXPECT_FALSE(parseCreationOptions(R"({"challenge":"abc"})"));

  // The name is a line of the tool's input: a line break in it cannot add one.
  auto o = user(R"({"id":"dXNlci0x","name":"ann\nAAAA\u0000"})");
  ASSERT_TRUE(o);
  // Each control character becomes one blank, so the line break and the final NUL both leave a
  // space and the length stays the same.
  EXPECT_EQ(o->userName, "ann AAAA ");
}

TEST(Options, CreationChoices) {
  struct Case {
    std::string extra;
    int64_t alg;
  };
  // ES256 wins even when listed last; without it the first known entry wins, so -8 before -257
  // gives EdDSA. An unknown -35 falls back to ES256. One "alg" of the wrong type discards the
  // whole list, which is why -8 is not chosen in the fifth case.
  const Case algs[] = {
      {R"("pubKeyCredParams":[{"alg":-257},{"alg":-8},{"alg":-7}])", kES256},
      {R"("pubKeyCredParams":[{"alg":-8},{"alg":-257}])", kEdDSA},
      {R"("pubKeyCredParams":[{"type":"public-key","alg":-257}])", kRS256},
      {R"("pubKeyCredParams":[{"alg":-35}])", kES256},
      {R"("pubKeyCredParams":[{"alg":-8},{"alg":"x"}])", kES256},
      {R"("pubKeyCredParams":"es256")", kES256},
      {"", kES256},
  };
  for (const auto& c : algs) {
    auto o = parseCreationOptions(Creation(c.extra));
    ASSERT_TRUE(o) << c.extra;
    EXPECT_EQ(o->algorithm, c.alg) << c.extra;
  }
  auto o = parseCreationOptions(
      Creation(R"("authenticatorSelection":{"userVerification":"required"},"attestation":"direct","timeout":60000)"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->userVerification, "required");
  EXPECT_EQ(o->attestation, "direct");
  EXPECT_EQ(o->timeout, 90s);
  // An array in place of the selection object and an empty attestation string both leave the
  // defaults standing.
  auto bad = parseCreationOptions(Creation(R"("authenticatorSelection":[],"attestation":"")"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->userVerification, "preferred");
  EXPECT_EQ(bad->attestation, "none");
}

TEST(Options, LargeChallengeIsKeptAsItIs) {
  // 10 << 20 is 10,485,760 characters. Only the sizes are compared, which keeps a failure from
  // printing the whole text.
  std::string challenge(10 << 20, 'A');
  auto o = parseAssertionOptions(R"({"challenge":")" + challenge + R"("})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->challenge.size(), challenge.size());
}

}  // namespace
}  // namespace veltra::passkey

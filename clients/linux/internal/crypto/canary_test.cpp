/*
 * Exercises the canary check from signing to verdict with keys made during the run. The fixture
 * signs two documents once for the whole suite, and the tests alter copies of them or move the
 * clock to reach a chosen result. The key and the time go in as arguments to verifyCanaryAt, which
 * makes the outcomes repeatable; one test goes through VerifyCanary to cover the build's key. The
 * remaining tests need no signature and cover the date form, the status texts and the JSON keys.
 */
#include "crypto/canary.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "crypto/canary_date.h"
#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "veltra/build_settings.h"

namespace veltra::crypto {
namespace {

namespace slh = platform::slhdsa;
using namespace std::chrono;
using Clock = system_clock;

// The result is in UTC, as sys_days counts days from the Unix epoch, and that matches how
// verifyCanaryAt reads the due date.
Clock::time_point At(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return Clock::time_point(sys_days(year(y) / month(m) / day(d))) + hours(hh) + minutes(mm) + seconds(ss);
}

// Documents signed at test time with a fresh key: `good_` is due on
// 2025-03-10, `short_month_` is the same date written 2025-3-10.
class CanaryTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the costly key generation and signing are not
  // repeated. The documents are shared from then on, so a test must change a copy and not the
  // originals.
  static void SetUpTestSuite() {
    auto kp = slh::GenerateKey();
    auto other = slh::GenerateKey();
    ASSERT_TRUE(kp && other);
    pinned_ = core::Base64Encode(kp->public_key);
    other_key_ = core::Base64Encode(other->public_key);
    good_ = Signed(kp->secret_key, "2025-03-10");
    short_month_ = Signed(kp->secret_key, "2025-3-10");
  }

  // Signs the same newline-joined text that verifyCanaryAt rebuilds, so a change to the format
  // must be made in both. Signature and PublicKey start empty and are filled in afterwards, as
  // neither is part of the signed text.
  static WarrantCanary Signed(const slh::SecretKey& sk, const std::string& next_update) {
    WarrantCanary c{
        "We have not received any national security letters.", "2025-02-10", next_update, "SLH-DSA-SHA2-256s", "", ""};
    const std::string msg = c.Statement + "\n" + c.Date + "\n" + c.NextUpdate;
    auto sig = slh::Sign(sk, std::span(reinterpret_cast<const uint8_t*>(msg.data()), msg.size()));
    EXPECT_TRUE(sig.has_value());
    c.Signature = core::Base64Encode(*sig);
    c.PublicKey = core::Base64Encode(sk.public_key());
    return c;
  }

  static inline std::string pinned_, other_key_;
  static inline WarrantCanary good_, short_month_;
};

TEST_F(CanaryTest, ChecksInOrderWithTheirReasons) {
  const auto now = At(2025, 3, 1);
  // Takes a fresh copy of good_ for each case, so a case differs from a valid document only by its
  // own change.
  auto with = [](auto change) {
    WarrantCanary c = good_;
    change(c);
    return c;
  };
  // A base64 text that decodes to 63 bytes: a key of the wrong size.
  const std::string short_key = core::Base64Encode(std::vector<uint8_t>(63, 7));
  // Base64 of a 64-byte key has 88 characters, the last two being "=". Without them the text still
  // stands for the same key, which shows that texts are compared and not decoded bytes.
  std::string unpadded = pinned_;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  // Guards the case built on it: if there were no padding to strip, the text would equal the
  // pinned one and the mismatch could not occur.
  ASSERT_NE(unpadded, pinned_);

  struct Case {
    const char* name;
    std::string pinned;
    WarrantCanary doc;
    CanaryResult want;
  };
  // To reach a late check, a case must pass all the earlier ones. That is why the two cases with a
  // malformed pinned key put the same text into the document: otherwise the key mismatch would
  // answer first. The Ed25519 case breaks two rules at once, a wrong algorithm and no pinned key,
  // and the reason shows which is tested first. An empty signature passes the base64 step as zero
  // bytes and fails only in the verification itself.
  const std::vector<Case> cases = {
      {"good", pinned_, good_, {CanaryStatus::Verified, ""}},
      {"lower-case algorithm",
       pinned_,
       with([](auto& c) { c.SigAlgo = "slh-dsa-sha2-256s"; }),
       {CanaryStatus::Invalid, "Unsupported signature algorithm: slh-dsa-sha2-256s"}},
      {"algorithm checked before the key",
       "",
       with([](auto& c) { c.SigAlgo = "Ed25519"; }),
       {CanaryStatus::Invalid, "Unsupported signature algorithm: Ed25519"}},
      {"no pinned key", "", good_, {CanaryStatus::Invalid, "Canary verification key not configured"}},
      {"another key",
       pinned_,
       with([&](auto& c) { c.PublicKey = other_key_; }),
       {CanaryStatus::Invalid, "Public key mismatch - canary signed by unknown key"}},
      {"same key without padding",
       pinned_,
       with([&](auto& c) { c.PublicKey = unpadded; }),
       {CanaryStatus::Invalid, "Public key mismatch - canary signed by unknown key"}},
      {"pinned key not base64",
       "not*base64",
       with([](auto& c) { c.PublicKey = "not*base64"; }),
       {CanaryStatus::Invalid, "Pinned key is not valid base64"}},
      {"signature not base64",
       pinned_,
       with([](auto& c) { c.Signature = "%%%"; }),
       {CanaryStatus::Invalid, "Invalid signature encoding"}},
      {"pinned key of the wrong size",
       short_key,
       with([&](auto& c) { c.PublicKey = short_key; }),
       {CanaryStatus::Invalid, "Pinned key is not a valid SLH-DSA-SHA2-256s key"}},
      {"statement changed",
       pinned_,
       with([](auto& c) { c.Statement[0] = 'w'; }),
       {CanaryStatus::Invalid, "Signature verification failed"}},
      {"date changed",
       pinned_,
       with([](auto& c) { c.Date = "2025-02-11"; }),
       {CanaryStatus::Invalid, "Signature verification failed"}},
      {"next update changed",
       pinned_,
       with([](auto& c) { c.NextUpdate = "2025-03-11"; }),
       {CanaryStatus::Invalid, "Signature verification failed"}},
      {"signature of another document",
       pinned_,
       with([](auto& c) { c.Signature = short_month_.Signature; }),
       {CanaryStatus::Invalid, "Signature verification failed"}},
      {"empty signature",
       pinned_,
       with([](auto& c) { c.Signature = ""; }),
       {CanaryStatus::Invalid, "Signature verification failed"}},
      {"one-digit month, validly signed",
       pinned_,
       short_month_,
       {CanaryStatus::Stale, "Unparseable next update: 2025-3-10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares status and reason together, so rewording a reason in verifyCanaryAt means changing
    // it here too.
    EXPECT_EQ(verifyCanaryAt(c.pinned, now, c.doc), c.want);
  }
}

TEST_F(CanaryTest, VerifiedThroughTheWholeDueDay) {
  const CanaryResult verified{CanaryStatus::Verified, ""};
  const CanaryResult stale{CanaryStatus::Stale, "Not renewed since 2025-03-10"};
  // The exact limit: the start of 2025-03-10 plus 24 hours. The check uses a strict "greater
  // than", so this instant still counts as Verified and the next nanosecond is Stale.
  const auto midnight_after = At(2025, 3, 11);
  struct Case {
    const char* name;
    Clock::time_point now;
    CanaryResult want;
  };
  // The first case lies before the document's own date, 2025-02-10, and is still Verified, because
  // only next_update is compared with the clock.
  const std::vector<Case> cases = {
      {"long before", At(2024, 1, 1), verified},
      {"start of the due day", At(2025, 3, 10), verified},
      {"last second of the due day", At(2025, 3, 10, 23, 59, 59), verified},
      {"midnight after, exactly", midnight_after, verified},
      {"one nanosecond later", midnight_after + nanoseconds(1), stale},
      {"a year later", At(2026, 3, 11), stale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifyCanaryAt(pinned_, c.now, good_), c.want);
  }
}

// The expected reason depends on the build's settings, so the test holds with or without a
// configured key. Either way the check ends before any signature work.
TEST_F(CanaryTest, VerifyCanaryUsesTheBuildKey) {
  const auto& c = good_;
  const CanaryResult got = VerifyCanary(c.Statement, c.Date, c.NextUpdate, c.SigAlgo, c.Signature, c.PublicKey);
  // A fresh test key is never the one a build pins.
  const std::string want = settings::kCanaryPublicKey.empty() ? "Canary verification key not configured"
                                                              : "Public key mismatch - canary signed by unknown key";
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(got, (CanaryResult{CanaryStatus::Invalid, want}));
}

TEST(CanaryDate, ExactFormOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Each refused text breaks one part of the form. 2025-02-29 has the right shape but is no leap
  // day, while 2024-02-29 is. "2025-3-10" and the timestamp fail on length, "2025/03/10" on its
  // separators, and "2025-03-1a" on its last digit.
  const std::vector<Case> cases = {
      {"2025-03-10", true},  {"2024-02-29", true},   {"0001-01-01", true},
      {"2025-02-29", false}, {"2025-04-31", false},  {"2025-13-01", false},
      {"2025-00-10", false}, {"2025-03-00", false},  {"2025-3-10", false},
      {"25-03-10", false},   {" 2025-03-10", false}, {"2025-03-10 ", false},
      {"2025/03/10", false}, {"2025-03-1a", false},  {"2025-03-10T00:00:00Z", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCanaryDate(c.text).has_value(), c.ok);
  }
  // The table checks only whether a value comes back; this checks that year, month and day land in
  // their places.
  EXPECT_EQ(ParseCanaryDate("2025-03-10"), sys_days(year(2025) / March / 10));
}

TEST(CanaryStatusText, EveryValue) {
  // The values 7 and -1 name no enumerator, but the casts are well defined because the enum has
  // int as its fixed underlying type.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Unavailable"},   {1, "Verified"},    {2, "Stale"},        {3, "Invalid"},
      {4, "Not published"}, {7, "Unavailable"}, {-1, "Unavailable"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(String(static_cast<CanaryStatus>(value)), text);
    // Goes through the fmt::formatter specialisation, which must print the same text as String.
    EXPECT_EQ(fmt::format("{}", static_cast<CanaryStatus>(value)), text);
  }
}

TEST(CanaryJson, WireKeys) {
  // The "extra" member must be ignored. "k" is no real key, which shows that reading does not
  // validate the contents; that is left to verifyCanaryAt.
  auto j = core::ParseJson(
      R"({"statement":"s","date":"d","next_update":"2025-03-10","sig_algo":"a","signature":"c2ln","public_key":"k","extra":1})");
  ASSERT_TRUE(j.has_value());
  WarrantCanary c;
  ASSERT_TRUE(FromJson(*j, c).has_value());
  const WarrantCanary want{"s", "d", "2025-03-10", "a", "c2ln", "k"};
  EXPECT_EQ(c, want);
  // Compared as text, so the order of the keys counts as well, and "extra" must not reappear.
  EXPECT_EQ(
      core::DumpJson(ToJson(c)),
      R"({"statement":"s","date":"d","next_update":"2025-03-10","sig_algo":"a","signature":"c2ln","public_key":"k"})");
  WarrantCanary bad;
  // A document holding nothing but a number under "signature" must end in an error, not in a
  // converted text.
  EXPECT_FALSE(FromJson(*core::ParseJson(R"({"signature":42})"), bad).has_value());
}

}  // namespace
}  // namespace veltra::crypto

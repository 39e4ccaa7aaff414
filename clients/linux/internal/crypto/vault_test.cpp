/*
 * Checks the wrapped format from both ends: lengths and round trips for good values, and the exact
 * refusal for damaged ones. The keys are fixed fill bytes, so the nonce is the only thing that
 * varies between runs.
 */
#include "crypto/vault.h"

#include <gtest/gtest.h>

#include "core/encoding.h"

namespace veltra::crypto {
namespace {

SecretKey KeyOf(uint8_t fill) {
  SecretKey k;
  std::fill(k.data(), k.data() + k.size(), fill);
  return k;
}

std::string Text(const SecretBuffer& b) { return {b.span().begin(), b.span().end()}; }

// An empty plaintext is allowed: it wraps to 28 bytes, or 40 characters, and opens to an empty
// buffer.
TEST(Wrap, RoundTripAndSizes) {
  const SecretKey key = KeyOf(7);
  struct Case {
    size_t plain, text;
  };
  // 12 + n + 16 bytes, in base64.
  for (auto [plain, text] : {Case{32, 80}, Case{3168, 4264}, Case{0, 40}}) {
    std::vector<uint8_t> p(plain);
    for (size_t i = 0; i < plain; ++i) p[i] = static_cast<uint8_t>(i * 31);
    auto w = wrap(key.span(), p);
    ASSERT_TRUE(w) << w.error().Message();
    EXPECT_EQ(w->size(), text);
    auto back = unwrap(key.span(), *w);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_TRUE(std::equal(p.begin(), p.end(), back->span().begin(), back->span().end()));
  }
  // A fresh nonce each time.
  auto a = wrap(key.span(), AsBytes("same"));
  auto b = wrap(key.span(), AsBytes("same"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(Wrap, BadInputIsRefused) {
  const SecretKey key = KeyOf(7);
  auto good = wrap(key.span(), AsBytes("secret value"));
  ASSERT_TRUE(good);
  auto raw = *core::Base64Decode(*good);
  // Flips one bit of the decoded value and encodes it again, so the text stays valid base64 and
  // the fault reaches the cipher.
  auto altered = [&](size_t at) {
    auto r = raw;
    r[at] ^= 0x01;
    return core::Base64Encode(r);
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Byte 0 lies in the nonce, byte 12 is the first of the ciphertext and the last byte belongs to
  // the tag; a change in any of them must fail authentication.
  const Case cases[] = {
      {"not base64", "not base64!", "illegal base64 data at input byte"},
      {"url-safe alphabet", "-_-_", "illegal base64 data at input byte"},
      {"empty", "", "wrapped value is too short to hold an IV"},
      {"nonce only", core::Base64Encode(std::vector<uint8_t>(12)), "wrapped value is too short to hold an IV"},
      {"one byte past the nonce", core::Base64Encode(std::vector<uint8_t>(13)),
       "cipher: message authentication failed"},
      {"altered nonce", altered(0), "cipher: message authentication failed"},
      {"altered ciphertext", altered(12), "cipher: message authentication failed"},
      {"altered tag", altered(raw.size() - 1), "cipher: message authentication failed"},
  };
  for (const auto& c : cases) {
    auto r = unwrap(key.span(), c.text);
    ASSERT_FALSE(r) << c.name;
    // The decoder names the offending byte; the rest are exact texts.
    EXPECT_TRUE(r.error().Message().starts_with(c.error)) << c.name << ": " << r.error().Message();
  }
  auto wrong = unwrap(KeyOf(8).span(), *good);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(kErrAuthentication));
  // The unaltered text still opens, so the refusals above come from the changes and not from the
  // value itself.
  EXPECT_EQ(Text(*unwrap(key.span(), *good)), "secret value");
}

}  // namespace
}  // namespace veltra::crypto

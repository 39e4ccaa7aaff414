/*
 * Tests the sealed pre-shared key from both ends. A local sealer builds boxes with OpenSSL, and
 * the tests open them whole, cut short, altered or sealed to another key, comparing the full error
 * text. The interop tests then exchange keys and ciphertexts with a Node script, once for each
 * processor path of the ML-KEM code. Those need node and the test service's packages installed,
 * while the others run without them.
 */
#include "pqpsk/pqpsk.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "core/encoding.h"
#include "testing/support/cpu_paths.h"
#include "testing/support/support.h"
#include "veltra/build_settings.h"

// Handed to posix_spawnp, so that a tool runs with the test's own environment.
extern char** environ;

namespace veltra::pqpsk {
namespace {

namespace mlkem = platform::mlkem;
using core::Bytes;

// Seals psk to the base64 encapsulation key as the service does. Written
// on OpenSSL's other HKDF interface (EVP_PKEY) so it does not simply
// mirror the code under test.
Bytes SealBytes(const std::string& pub, std::string_view psk) {
  const Bytes ek = core::Base64Decode(pub).value();
  auto enc = mlkem::EncapsRandom(std::span<const uint8_t, mlkem::kEncapsulationKeySize>(ek.data(), ek.size())).value();

  uint8_t key[32];
  size_t key_len = sizeof key;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                  EVP_PKEY_CTX_free);
  const auto info = settings::kPqpskHkdfInfo;
  // Pins the length of the info text, which enters the derived key: any change to it would leave
  // both sides with different AES keys.
  EXPECT_EQ(info.size(), 28u);
  // No salt is set, which matches the empty salt in the code under test. The && chain stops at the
  // first call that fails.
  EXPECT_TRUE(EVP_PKEY_derive_init(kdf.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), enc.key.data(), enc.key.size()) == 1 &&
              EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), reinterpret_cast<const uint8_t*>(info.data()),
                                          static_cast<int>(info.size())) == 1 &&
              EVP_PKEY_derive(kdf.get(), key, &key_len) == 1);

  uint8_t nonce[12];
  // Gives 1, 8, 15 and so on up to 78. The nonce can be fixed because each call encapsulates a new
  // secret and so gets a new AES key.
  for (size_t i = 0; i < sizeof nonce; ++i) nonce[i] = static_cast<uint8_t>(7 * i + 1);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // GCM ciphertext is as long as its text, so the 16 extra bytes are exactly the tag, fetched into
  // place after the final call.
  Bytes sealed(psk.size() + 16);
  int n = 0, tail = 0;
  EXPECT_TRUE(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), sealed.data(), &n, reinterpret_cast<const uint8_t*>(psk.data()),
                                static_cast<int>(psk.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), sealed.data() + n, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + psk.size()) == 1);
  // Sized up front: GCC 12 misreads vector::insert here (-Warray-bounds).
  Bytes box(enc.ciphertext.size() + sizeof nonce + sealed.size());
  // The order is ciphertext, nonce, sealed text with tag. For the 44 characters of kPsk that makes
  // 1568 + 12 + 44 + 16 = 1640 bytes.
  auto at = std::copy(enc.ciphertext.begin(), enc.ciphertext.end(), box.begin());
  at = std::copy(nonce, nonce + sizeof nonce, at);
  std::copy(sealed.begin(), sealed.end(), at);
  return box;
}

std::string Seal(const std::string& pub, std::string_view psk) { return core::Base64Encode(SealBytes(pub, psk)); }

// The box seals these characters as they stand, not the bytes they encode.
const std::string kPsk = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";

TEST(Pqpsk, PublicIsTheEncapsulationKeyInBase64) {
  auto a = NewKey();
  auto b = NewKey();
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  ASSERT_TRUE(b.has_value());
  const std::string pub = a->Public();
  // 1568 bytes make 523 groups of three, the last one padded, and 523 * 4 is 2092.
  EXPECT_EQ(pub.size(), 2092u);
  auto raw = core::Base64Decode(pub);
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(mlkem::CheckEncapsulationKey(*raw).has_value());
  EXPECT_EQ(a->Public(), pub);  // stable for one key
  EXPECT_NE(b->Public(), pub);  // fresh per key
}

TEST(Pqpsk, OpenReturnsTheSealedTextUnchecked) {
  auto key = NewKey().value();
  // Open does not judge the text, so words that are no key come back unchanged. The empty text
  // gives the smallest box that opens: ciphertext, nonce and a bare tag.
  for (const std::string& psk : {kPsk, std::string("not a key at all"), std::string()}) {
    SCOPED_TRACE("psk \"" + psk + "\"");
    auto opened = key.Open(Seal(key.Public(), psk));
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(*opened, psk);
  }
}

TEST(Pqpsk, OpenRejectsMalformedBoxes) {
  auto key = NewKey().value();
  auto other = NewKey().value();
  const Bytes good = SealBytes(key.Public(), kPsk);
  const std::string prefix = "pqpsk: malformed psk_box: ";
  const std::string auth = prefix + "message authentication failed";
  // The cut is made on the raw bytes and encoded afresh, so the base64 stays valid and the case
  // reaches the length checks behind the decoder.
  auto truncated = [&](size_t n) { return core::Base64Encode(std::span(good).first(n)); };
  auto flipped = [&](size_t pos) {
    Bytes b = good;
    // One changed bit is enough: wherever it lands in the box, opening must fail.
    b[pos] ^= 0x01;
    return core::Base64Encode(b);
  };
  // The offsets follow the box layout: 0 to 1567 is the ML-KEM ciphertext, 1568 to 1579 the nonce,
  // and the sealed text starts at 1580. So 1579 bytes cut the nonce by one, 1580 leave nothing
  // sealed, and 1595 leave 15 bytes, one fewer than the tag. A flipped ciphertext byte is expected
  // to fail at the tag, not in decapsulation.
  const struct {
    const char* name;
    std::string box;
    std::string want;
  } cases[] = {
      {"not base64", "@@@@", prefix + "not base64: illegal base64 data at input byte 0"},
      {"base64 with a line break", core::Base64Encode(good).insert(76, "\n"),
       prefix + "not base64: illegal base64 data at input byte 76"},
      {"empty after decoding", "", prefix + "0 bytes, want more than 1568"},
      {"ciphertext only", truncated(1568), prefix + "1568 bytes, want more than 1568"},
      {"one byte of nonce", truncated(1569), prefix + "sealed payload too short"},
      {"nonce short by one", truncated(1579), prefix + "sealed payload too short"},
      {"nonce without sealed data", truncated(1580), auth},
      {"sealed data shorter than the tag", truncated(1595), auth},
      {"tag cut by one", truncated(good.size() - 1), auth},
      {"ML-KEM ciphertext first byte", flipped(0), auth},
      {"ML-KEM ciphertext last byte", flipped(1567), auth},
      {"nonce first byte", flipped(1568), auth},
      {"nonce last byte", flipped(1579), auth},
      {"sealed data", flipped(1580), auth},
      {"tag last byte", flipped(good.size() - 1), auth},
      {"sealed for another key", Seal(other.Public(), kPsk), auth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = key.Open(c.box);
    ASSERT_FALSE(opened.has_value()) << "opened to " << *opened;
    EXPECT_EQ(opened.error().Message(), c.want);
    // The sentinel has to be recognised as well as the text, since callers can tell the failure by
    // it.
    EXPECT_TRUE(opened.error().Is(kErrMalformedBox));
  }
}

TEST(Pqpsk, UnsealStoresOnlyWhatTheBoxHolds) {
  auto key = NewKey().value();
  const std::string box = Seal(key.Public(), kPsk);
  // In the failing cases want_key equals the preshared value given, which states the rule that a
  // failed Unseal changes nothing.
  const struct {
    const char* name;
    std::string box;
    std::string preshared;
    std::string want_error;  // empty: success
    std::string want_key;
  } cases[] = {
      {"box replaces a plain key", box, "c29tZXRoaW5nIGVsc2UgZW50aXJlbHkgaGVyZSEhISE=", "", kPsk},
      {"box with no plain key", box, "", "", kPsk},
      {"neither box nor key", "", "", "", ""},
      {"plain key without box", "", kPsk, "pqpsk: the server sent an unsealed preshared key", kPsk},
      {"unreadable box", "@@@@", "",
       "post-quantum PSK could not be opened: pqpsk: malformed psk_box: not base64: illegal base64 data at input "
       "byte 0",
       ""},
      {"box for another key", Seal(NewKey().value().Public(), kPsk), "",
       "post-quantum PSK could not be opened: pqpsk: malformed psk_box: message authentication failed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because Unseal writes to its argument and the cases are const.
    std::string preshared = c.preshared;
    auto st = Unseal(key, c.box, preshared);
    if (c.want_error.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.want_error);
    }
    EXPECT_EQ(preshared, c.want_key);
  }
  // These two look for the sentinels: the second must still be found beneath the outer "could not
  // be opened" text.
  std::string plain = kPsk;
  EXPECT_TRUE(Unseal(key, "", plain).error().Is(kErrUnsealedKey));
  std::string none;
  EXPECT_TRUE(Unseal(key, "@@@@", none).error().Is(kErrMalformedBox));
}

// Runs argv and returns its standard output, or nothing when it fails.
std::optional<std::string> RunTool(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the write end of the pipe; its copy of the read end is
  // closed, as only the parent reads.
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  // posix_spawnp wants non-const pointers but does not write through them. They point into args,
  // which outlives the call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must be closed before reading, or the loop below would never see the
  // end of the output.
  close(out[1]);
  std::string text;
  char buf[4096];
  // The output is drained before waitpid. Waiting first could hang, with the child blocked on a
  // full pipe and the parent waiting for it to exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  // Checked only now so that both pipe ends are closed on this path too. No child was started, so
  // there is none to wait for.
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Against the service's independent implementation, on the portable path
// and, where the processor has them, the AVX2 and AVX-512 paths of our
// ML-KEM.
class PqpskInterop : public testing::CpuPaths {
 protected:
  void SetUp() override {
    testing::CpuPaths::SetUp();
    // A skip in the base class only returns from its own SetUp, so this one has to stop by itself.
    if (IsSkipped()) return;
    VELTRA_REQUIRE_TOOL("node");
    VELTRA_REQUIRE(std::filesystem::exists(noble_ / "ml-kem.js"),
                   "the test service's node packages are not installed at " + noble_.string());
  }
  std::optional<std::string> Script(std::vector<std::string> args) {
    // Each call gets the interpreter, the script and the library's directory in front; the
    // caller's arguments begin with the operation, "seal" or "decaps".
    args.insert(args.begin(), {"node", script_.string(), noble_.string()});
    return RunTool(args);
  }

  const std::filesystem::path noble_ =
      std::filesystem::path(VELTRA_SOURCE_DIR) / "testing/service/node_modules/@noble/post-quantum";
  const std::filesystem::path script_ =
      std::filesystem::path(VELTRA_SOURCE_DIR) / "clients/linux/internal/pqpsk/testdata/seal.mjs";
};

// 0 selects the portable path; the AVX-512 run has the AVX2 bit set as well.
INSTANTIATE_TEST_SUITE_P(Path, PqpskInterop,
                         ::testing::Values(0u, unsigned{platform::cpu::kAvx2},
                                           platform::cpu::kAvx2 | platform::cpu::kAvx512),
                         testing::CpuPathName);

TEST_P(PqpskInterop, OpensABoxSealedByTheServiceCode) {
  auto key = NewKey().value();
  // The info text is passed in, so the script derives its AES key from the same build setting as
  // Open.
  auto box = Script({"seal", key.Public(), kPsk, std::string(settings::kPqpskHkdfInfo)});
  ASSERT_TRUE(box.has_value());
  auto opened = key.Open(*box);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  EXPECT_EQ(*opened, kPsk);
}

// The opposite direction: the ciphertext is made here and decapsulated by the script. A separate
// key pair is used because Key does not give out its decapsulation key.
TEST_P(PqpskInterop, OurEncapsulationDecapsulatesThere) {
  auto kp = mlkem::KeyGenRandom().value();
  auto enc = mlkem::EncapsRandom(kp.ek).value();
  auto shared = Script({"decaps", core::Base64Encode(kp.dk.span()), core::Base64Encode(enc.ciphertext)});
  ASSERT_TRUE(shared.has_value());
  // The comparison is exact, so the script must print the base64 secret without a line break after
  // it.
  EXPECT_EQ(*shared, core::Base64Encode(enc.key.span()));
}

}  // namespace
}  // namespace veltra::pqpsk

#include "config/tokens.h"

#include <sys/file.h>

#include <gtest/gtest.h>

#include "config/config_testing.h"
#include "config/seal.h"
#include "config/token_key.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "testing/support/support.h"
#include "veltra/build_settings.h"

namespace veltra::config {
namespace {

namespace fs = std::filesystem;
using testing::Lstat;
using testing::Sandbox;
using veltra::testing::InChildAs;
using veltra::testing::ReadFile;
using veltra::testing::WriteFile;

const std::string kDesc = "veltra-vpn:token-key";

std::string Hex(std::string_view s) {
  return core::HexEncode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The key as the argon2 tool computes it: an implementation other than ours.
std::string ToolKeyHex(const std::string& pass, const std::string& salt, int t) {
  core::RunOptions o;
  o.stdin_data = pass;
  auto r =
      core::RunChecked({"argon2", salt, "-id", "-t", std::to_string(t), "-m", "16", "-p", "4", "-l", "32", "-r"}, o);
  if (!r) return "argon2 failed: " + r.error().Message();
  return std::string(core::TrimSpace(r->out));
}

class TokenFile : public ::testing::Test {
 protected:
  veltra::testing::TempDir tmp;
  Sandbox box{tmp.path()};
  std::optional<privilege::ScopedHost> host{std::in_place, box.machine.MakeHost()};
  fs::path File() const { return box.Dir() / "tokens.enc"; }
  std::string Uid() const { return std::to_string(getuid()); }
  void Reinstall() {
    host.reset();
    host.emplace(box.machine.MakeHost());
  }
};

TEST_F(TokenFile, SaveThenLoadWithTheKeyringSecret) {
  // A printable salt, so that the argon2 tool below can take it as an
  // argument.
  fs::create_directories(box.Dir());
  WriteFile(box.Dir() / ".salt", "0123456789abcdefghijklmnopqrstuv");
  const Tokens t{"access-1", "refresh-1"};
  ASSERT_TRUE(SaveTokens(t));
  EXPECT_TRUE(HasTokens());
  auto back = LoadTokens();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->AccessToken, t.AccessToken);
  EXPECT_EQ(back->RefreshToken, t.RefreshToken);

  const std::string json = R"({"access_token":"access-1","refresh_token":"refresh-1"})";
  EXPECT_EQ(fs::file_size(File()), kNonceSize + json.size() + kTagSize);
  EXPECT_EQ(Lstat(File()).st_mode & 07777, 0600u);

  // The secret went to the keyring through padd's standard input.
  ASSERT_EQ(box.keyring.keys.count(kDesc), 1u);
  EXPECT_EQ(box.keyring.keys[kDesc].size(), 32u);
  const std::vector<std::string> padd = {"keyctl", "padd", "user", kDesc, "@u"};
  EXPECT_EQ(std::count(box.keyring.ran.begin(), box.keyring.ran.end(), padd), 1);

  // The file against an independent Argon2id: user, fixed tag and the
  // secret in hex; the salt file's bytes and the uid.
  VELTRA_REQUIRE_TOOL("argon2");
  const std::string salt = ReadFile(box.Dir() / ".salt");
  ASSERT_EQ(salt, "0123456789abcdefghijklmnopqrstuv");
  const std::string pass = "alice:" + std::string(settings::kTokenPassphraseTag) + ":" + Hex(box.keyring.keys[kDesc]);
  auto key = core::HexDecode(ToolKeyHex(pass, salt + ":uid=" + Uid(), 3));
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 32u);
  auto plain = DecryptAESGCM(std::span<const uint8_t, 32>(key->data(), 32), ReadFile(File()));
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->text(), json);
}

TEST_F(TokenFile, WithoutKeyctlTheMachineIDIsUsed) {
  VELTRA_REQUIRE_TOOL("argon2");
  box.machine.run = [](const std::vector<std::string>&, const core::RunOptions&) -> core::Result<core::RunResult> {
    return core::Fail(core::Error("exec: \"keyctl\": executable file not found in $PATH"));
  };
  // A printable salt so that the tool can take it on its command line.
  fs::create_directories(box.Dir());
  const std::string salt(32, 'S');
  WriteFile(box.Dir() / ".salt", salt);
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  EXPECT_EQ(ReadFile(box.Dir() / ".salt"), salt) << "a good salt is kept";
  const std::string id = MachineID();
  ASSERT_FALSE(id.empty());
  const std::string pass = "alice:" + std::string(settings::kTokenPassphraseTag) + ":" + id;
  auto key = core::HexDecode(ToolKeyHex(pass, salt + ":uid=" + Uid(), 3));
  ASSERT_TRUE(key && key->size() == 32);
  auto plain = DecryptAESGCM(std::span<const uint8_t, 32>(key->data(), 32), ReadFile(File()));
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->text(), R"({"access_token":"a","refresh_token":"r"})");
}

TEST_F(TokenFile, AnOlderWritersFileOpensAndStaysAsItIs) {
  // Sealed as a time-cost-1 writer without the keyring did it.
  fs::create_directories(box.Dir());
  const std::string salt(32, 's');
  WriteFile(box.Dir() / ".salt", salt);
  auto key =
      Argon2id("alice:" + std::string(settings::kTokenPassphraseTag) + ":" + MachineID(), salt + ":uid=" + Uid(), 1);
  ASSERT_TRUE(key);
  auto sealed = EncryptAESGCM(key->span(), R"({"access_token":"old","refresh_token":"r0"})");
  ASSERT_TRUE(sealed);
  WriteFile(File(), *sealed);
  auto back = LoadTokens();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->AccessToken, "old");
  EXPECT_EQ(ReadFile(File()), *sealed);
}

TEST_F(TokenFile, DamagedOrForeignFilesFailAndStay) {
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  const std::string good = ReadFile(File());
  std::string flipped = good;
  flipped[20] ^= 0x01;
  struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"truncated to 10 bytes", good.substr(0, 10),
       "decrypt tokens: ciphertext too short (10 bytes, need at least 12)"},
      {"one bit flipped", flipped, "decrypt tokens: GCM decrypt: message authentication failed"},
      {"shorter than a tag", good.substr(0, 20), "decrypt tokens: GCM decrypt: message authentication failed"},
  };
  for (auto& c : cases) {
    WriteFile(File(), c.bytes);
    auto got = LoadTokens();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
    EXPECT_EQ(ReadFile(File()), c.bytes) << c.name;
  }

  // The same directory and salt, but another account name: not theirs.
  WriteFile(File(), good);
  box.machine.users[0].name = "mallory";
  auto other = LoadTokens();
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "decrypt tokens: GCM decrypt: message authentication failed");
  EXPECT_EQ(ReadFile(File()), good);

  fs::remove(File());
  auto missing = LoadTokens();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(core::kErrNotExist));
  EXPECT_EQ(missing.error().Message(), "read token file: open " + File().string() + ": no such file or directory");
}

TEST_F(TokenFile, JSONInsideThatIsNotTokens) {
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  auto key = DeriveKey(kSaveVariant, Owner(*privilege::CurrentHost()), *privilege::CurrentHost());
  ASSERT_TRUE(key);
  auto sealed = EncryptAESGCM(key->span(), R"({"access_token":5})");
  ASSERT_TRUE(sealed);
  WriteFile(File(), *sealed);
  auto got = LoadTokens();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("unmarshal tokens: ")) << got.error().Message();
}

TEST_F(TokenFile, ShortSaltIsReplacedAndOldFileNoLongerOpens) {
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  WriteFile(box.Dir() / ".salt", std::string(31, 'x'));
  ResetKeyCacheForTesting();  // a new process
  auto got = LoadTokens();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("decrypt tokens: ")) << got.error().Message();
  const std::string salt = ReadFile(box.Dir() / ".salt");
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_NE(salt.substr(0, 31), std::string(31, 'x'));
}

TEST_F(TokenFile, KeyringEntryOfTheWrongLength) {
  // A 31-byte entry is no secret: a new one is added and used.
  box.keyring.keys[kDesc] = std::string(31, 'k');
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  EXPECT_EQ(box.keyring.keys[kDesc].size(), 32u);
  ASSERT_TRUE(LoadTokens());

  // An entry that never reads back what was added is purged; the machine id
  // takes its place.
  ResetKeyCacheForTesting();
  box.keyring.ran.clear();
  box.keyring.keys[kDesc] = std::string(31, 'k');
  box.keyring.pipe_override = std::string(31, 'k');
  ASSERT_TRUE(SaveTokens({"a2", "r2"}));
  const std::vector<std::string> purge = {"keyctl", "purge", "user", kDesc};
  EXPECT_EQ(std::count(box.keyring.ran.begin(), box.keyring.ran.end(), purge), 1);
  EXPECT_EQ(box.keyring.keys.count(kDesc), 0u);
  // A process without any keyring opens it.
  ResetKeyCacheForTesting();
  box.keyring.padd_works = false;
  box.keyring.pipe_override.reset();
  auto back = LoadTokens();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->AccessToken, "a2");
}

// A keyring session of its own (the test and demo scripts run in one) does
// not reach the user keyring: an entry there is someone else's key and is
// never replaced, and an entry added that cannot be read back is removed,
// so the run leaves nothing in the user keyring.
TEST_F(TokenFile, AKeyringSessionOfItsOwnLeavesTheUserKeyringAsItWas) {
  box.keyring.session_sees_user = false;
  box.keyring.keys[kDesc] = std::string(32, 'u');
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  EXPECT_EQ(box.keyring.keys[kDesc], std::string(32, 'u')) << "the user's own secret was replaced";
  for (const auto& argv : box.keyring.ran) EXPECT_NE(argv[1], "padd") << "added beside an unreachable entry";

  ResetKeyCacheForTesting();
  box.keyring.keys.clear();
  ASSERT_TRUE(SaveTokens({"a2", "r2"}));
  EXPECT_TRUE(box.keyring.keys.empty()) << "an unreadable entry was left behind";
  // Sealed with the machine id: a process without any keyring opens it.
  ResetKeyCacheForTesting();
  box.keyring.padd_works = false;
  auto back = LoadTokens();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->AccessToken, "a2");
}

TEST_F(TokenFile, ClearKeepsSaltAndSecret) {
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  ClearTokens();
  EXPECT_FALSE(HasTokens());
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_TRUE(fs::exists(box.Dir() / ".salt"));
  EXPECT_EQ(box.keyring.keys.count(kDesc), 1u);
  ClearTokens();  // nothing to clear is fine
}

TEST(Argon2id, KnownAnswers) {
  auto path = veltra::testing::SharedFile("vectors/argon2-vectors.json");
  VELTRA_REQUIRE_SHARED(path);
  auto doc = core::ParseJson(ReadFile(path));
  ASSERT_TRUE(doc);
  auto bytes = [](const core::Json& j, const char* k) {
    auto b = core::HexDecode(j.at(k).get<std::string>());
    return std::string(b->begin(), b->end());
  };
  int checked = 0;
  for (const char* group : {"rfc9106", "referenceImplementation", "derivedProjectParameters"}) {
    for (const auto& v : doc->at(group)) {
      if (v.at("type") != "Argon2id") continue;
      ASSERT_EQ(v.at("version"), 19);
      const std::string secret = bytes(v, "secret"), ad = bytes(v, "associatedData");
      Argon2Params p{v.at("passes").get<uint32_t>(),
                     v.at("memoryKiB").get<uint32_t>(),
                     v.at("parallelism").get<uint32_t>(),
                     v.at("tagLength").get<size_t>(),
                     secret,
                     ad};
      auto tag = Argon2idWith(bytes(v, "password"), bytes(v, "salt"), p);
      ASSERT_TRUE(tag) << group << ": " << tag.error().Message();
      EXPECT_EQ(Hex(*tag), v.at("tag").get<std::string>()) << group << " m=" << p.memory_kib << " t=" << p.time_cost;
      // The token key's own parameters go through the production call too.
      if (p.memory_kib == 65536 && p.parallelism == 4 && p.tag_length == 32 && secret.empty() && ad.empty()) {
        auto key = Argon2id(bytes(v, "password"), bytes(v, "salt"), p.time_cost);
        ASSERT_TRUE(key);
        EXPECT_EQ(core::HexEncode(key->span()), v.at("tag").get<std::string>());
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 11);
}

}  // namespace
}  // namespace veltra::config

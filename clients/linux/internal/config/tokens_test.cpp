#include "config/tokens.h"

#include <sys/file.h>

#include <future>
#include <mutex>
#include <thread>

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
  // keyctl missing: nothing shared between threads but the files.
  void WithoutKeyctl() {
    box.machine.run = [](const std::vector<std::string>&, const core::RunOptions&) -> core::Result<core::RunResult> {
      return core::Fail(core::Error("exec: \"keyctl\": executable file not found in $PATH"));
    };
  }
  void TearDown() override { SetKeyDerivationForTesting({}); }
};

// Counts the derivations and holds the first one open until Open(), so
// that the callers that come meanwhile are seen waiting for it.
class HeldDerivation {
 public:
  explicit HeldDerivation(std::optional<core::Error> first_fails = std::nullopt) {
    auto released = open_.get_future().share();
    SetKeyDerivationForTesting(
        [this, released, first_fails](std::string_view pass, std::string_view salt, uint32_t t) -> core::Result<Key> {
          bool first = false;
          {
            std::lock_guard lock(mu_);
            first = calls_++ == 0;
          }
          if (!first) return Argon2id(pass, salt, t);
          entered_.set_value();
          released.wait();
          if (first_fails) return core::Fail(*first_fails);
          return Argon2id(pass, salt, t);
        });
  }
  ~HeldDerivation() {
    Open();
    SetKeyDerivationForTesting({});
  }
  // Runs `n` callers at once: the first one's derivation is held until the
  // other n-1 wait for it (or, where nothing makes them wait, until a
  // deadline passes), then released; returns once all have finished.
  template <class F>
  void Race(int n, F call) {
    std::vector<std::jthread> callers;
    callers.emplace_back(call);
    entered_.get_future().wait();
    for (int i = 1; i < n; ++i) callers.emplace_back(call);
    EXPECT_TRUE(veltra::testing::WaitUntil([&] { return KeyWaitersForTesting() == static_cast<size_t>(n - 1); },
                                           std::chrono::seconds(20)))
        << "callers that did not wait for the derivation in flight: " << (Calls() - 1);
    Open();
  }
  int Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void Open() {
    if (!opened_.exchange(true)) open_.set_value();
  }
  std::mutex mu_;
  int calls_ = 0;
  std::promise<void> entered_, open_;
  std::atomic<bool> opened_{false};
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

// A user who signs out and in again in one session, while the salt under
// the file changed: the directory was removed (by hand, or the uninstaller's
// user data step), the salt replaced by another process, or the process
// works in another home. The second sign-in seals under the salt on disk,
// so that the next process opens the file.
TEST_F(TokenFile, SigningInAgainSealsUnderTheSaltOnDisk) {
  const fs::path other_home = box.root / "other-home";
  struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"directory removed", [&] { fs::remove_all(box.Dir()); }},
      {"salt replaced", [&] { WriteFile(box.Dir() / ".salt", std::string(32, 'n')); }},
      {"another home",
       [&] {
         fs::create_directories(other_home);
         box.machine.users[0].home = other_home.string();
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.machine.users[0].home = box.home.string();
    fs::remove_all(box.Dir());
    ResetKeyCacheForTesting();
    ASSERT_TRUE(SaveTokens({"a1", "r1"}));
    ClearTokens();
    c.change();
    ASSERT_TRUE(SaveTokens({"a2", "r2"}));
    auto here = LoadTokens();
    ASSERT_TRUE(here) << here.error().Message();
    EXPECT_EQ(here->AccessToken, "a2");
    ResetKeyCacheForTesting();  // the next process
    auto next = LoadTokens();
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(next->AccessToken, "a2");
  }
}

// Background commands that load at the same time, as the app's first
// requests do, share one derivation; so do a save and a load, and a load
// after WarmTokenKey.
TEST_F(TokenFile, ConcurrentCallersShareOneDerivation) {
  WithoutKeyctl();
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  {
    ResetKeyCacheForTesting();  // a new process with a token file
    HeldDerivation held;
    std::mutex mu;
    std::vector<std::string> got;
    held.Race(8, [&] {
      auto t = LoadTokens();
      std::lock_guard lock(mu);
      got.push_back(t ? t->AccessToken : t.error().Message());
    });
    EXPECT_EQ(held.Calls(), 1);
    EXPECT_EQ(got, std::vector<std::string>(8, "a"));
    ASSERT_TRUE(SaveTokens({"a2", "r2"}));
    EXPECT_EQ(held.Calls(), 1) << "the save derived again";
  }
  {
    ResetKeyCacheForTesting();
    HeldDerivation held;
    std::string got;
    held.Race(2, [&, first = std::make_shared<std::atomic<bool>>(true)] {
      if (first->exchange(false)) {
        WarmTokenKey();
      } else {
        auto t = LoadTokens();
        got = t ? t->AccessToken : t.error().Message();
      }
    });
    EXPECT_EQ(held.Calls(), 1);
    EXPECT_EQ(got, "a2");
  }
}

// A derivation that fails gives its waiters the failure and is not kept:
// the next caller derives again, and its key is kept.
TEST_F(TokenFile, AFailedDerivationIsNotKept) {
  WithoutKeyctl();
  HeldDerivation held(core::Error("argon2id: Memory allocation error"));
  const OwnerInfo owner = Owner(*privilege::CurrentHost());
  std::mutex mu;
  std::vector<std::string> got;
  held.Race(4, [&] {
    auto k = DeriveKey(kSaveVariant, owner, *privilege::CurrentHost());
    std::lock_guard lock(mu);
    got.push_back(k ? "key" : k.error().Message());
  });
  EXPECT_EQ(got, std::vector<std::string>(4, "argon2id: Memory allocation error"));
  EXPECT_EQ(held.Calls(), 1);
  ASSERT_TRUE(DeriveKey(kSaveVariant, owner, *privilege::CurrentHost()));
  ASSERT_TRUE(DeriveKey(kSaveVariant, owner, *privilege::CurrentHost()));
  EXPECT_EQ(held.Calls(), 2);
}

// Without a token file there is nothing to warm: no derivation, and the
// directory is not made.
TEST_F(TokenFile, WarmTokenKeyWithoutAFileDoesNothing) {
  HeldDerivation held;
  WarmTokenKey();
  EXPECT_EQ(held.Calls(), 0);
  EXPECT_FALSE(fs::exists(box.Dir()));
}

TEST(Argon2id, KnownAnswers) {
  auto path = veltra::testing::VectorFile("argon2-vectors.json");
  VELTRA_ASSERT_VECTOR(path);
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

#include "crypto/login_hash.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "testing/support/support.h"

namespace veltra::crypto {
namespace {

std::string HexOf(std::span<const uint8_t> b) { return core::HexEncode(b); }

// Argon2d as the argon2 tool computes it: 3 passes, 2^16 KiB, one lane.
// The tool reads the password from standard input and takes the salt on
// its command line.
std::string ToolArgon2dHex(const std::string& password, const std::string& salt, int length) {
  core::RunOptions o;
  o.stdin_data = password;
  auto r = core::RunChecked(
      {"argon2", salt, "-d", "-v", "13", "-t", "3", "-m", "16", "-p", "1", "-l", std::to_string(length), "-r"}, o);
  if (!r) return "argon2 failed: " + r.error().Message();
  return std::string(core::TrimSpace(r->out));
}

std::string SaltOf(const std::string& text) { return core::Base64Encode(Sha1(AsBytes(text))); }

TEST(LoginHash, MatchesTheArgon2Tool) {
  VELTRA_REQUIRE_TOOL("argon2");
  struct Case {
    std::string password, email;
  };
  // The second address differs only in case: nothing is folded here.
  const Case cases[] = {
      {"correct horse battery staple", "alice@example.com"},
      {"correct horse battery staple", "Alice@Example.com"},
      {"p\xc3\xa4ss w\xc3\xb6rd", "bob@example.org"},
  };
  std::vector<std::string> hashes, vaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    auto hash = ComputeLoginHash(c.password, c.email);
    ASSERT_TRUE(hash) << hash.error().Message();
    EXPECT_EQ(hash->size(), 48u);
    EXPECT_EQ(*hash, ToolArgon2dHex(c.password, SaltOf(c.email), 24));

    auto vault = VaultKey(c.email, c.password);
    ASSERT_TRUE(vault) << vault.error().Message();
    EXPECT_EQ(HexOf(vault->span()), ToolArgon2dHex(c.password, SaltOf("vault" + c.email), 32));
    // Different salts and lengths: the vault key does not extend the hash.
    EXPECT_NE(HexOf(vault->span()).substr(0, 48), *hash);
    hashes.push_back(*hash);
    vaults.push_back(HexOf(vault->span()));
  }
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_NE(vaults[0], vaults[1]);
}

// The Argon2d settings against published values, without the tool: the
// 24-byte output takes the short form of the variable-length hash.
TEST(LoginHash, Argon2dKnownAnswers) {
  const auto path = veltra::testing::VectorFile("argon2-vectors.json");
  VELTRA_ASSERT_VECTOR(path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = core::ParseJson(text.str());
  ASSERT_TRUE(doc);
  int checked = 0;
  for (const auto& v : (*doc)["derivedProjectParameters"]) {
    if (v["type"] != "Argon2d") continue;
    auto password = core::HexDecode(v["password"].get<std::string>());
    auto salt = core::HexDecode(v["salt"].get<std::string>());
    ASSERT_TRUE(password && salt);
    std::vector<uint8_t> out(v["tagLength"].get<size_t>());
    std::string pw(password->begin(), password->end());
    ASSERT_TRUE(Argon2d(pw, *salt, v["passes"].get<uint32_t>(), v["memoryKiB"].get<uint32_t>(), out));
    EXPECT_EQ(HexOf(out), v["tag"].get<std::string>()) << "tag length " << out.size();
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace veltra::crypto

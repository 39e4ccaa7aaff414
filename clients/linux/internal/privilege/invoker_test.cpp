/*
 * Runs InvokingUser against an in-memory user database with different helper variables, and checks
 * how the textual ids become numbers. The table covers which variable wins and which texts are
 * refused as ids. The last test alone reads the real user database, through SystemHost().
 */
#include "privilege/invoker.h"

#include <gtest/gtest.h>

#include "privilege/fake_host_testing.h"

namespace veltra::privilege {
namespace {

struct InvokerCase {
  const char* name;
  uid_t euid;
  std::map<std::string, std::string> env;
  const char* want;  // user name, or "" for not found
};

// Rows differ only in euid and environment; the users are the same for all. In "empty sudo ignores
// SUDO_UID", uid 1001 would give bob, so the expected carol proves that PKEXEC_UID 1002 decided.
TEST(InvokingUser, PicksTheEntryTheHelperNamed) {
  const std::vector<InvokerCase> cases = {
      {"not root ignores sudo", 1000, {{"SUDO_USER", "alice"}}, ""},
      {"sudo by name", 0, {{"SUDO_USER", "alice"}, {"SUDO_UID", "1002"}}, "alice"},
      {"sudo name unknown, uid known", 0, {{"SUDO_USER", "ghost"}, {"SUDO_UID", "1001"}}, "bob"},
      {"sudo name unknown, uid unknown", 0, {{"SUDO_USER", "ghost"}, {"SUDO_UID", "4000"}}, ""},
      {"sudo root ignores SUDO_UID", 0, {{"SUDO_USER", "root"}, {"SUDO_UID", "1001"}}, ""},
      {"sudo root falls to doas", 0, {{"SUDO_USER", "root"}, {"SUDO_UID", "1001"}, {"DOAS_USER", "carol"}}, "carol"},
      {"empty sudo ignores SUDO_UID", 0, {{"SUDO_USER", ""}, {"SUDO_UID", "1001"}, {"PKEXEC_UID", "1002"}}, "carol"},
      {"doas alone", 0, {{"DOAS_USER", "bob"}}, "bob"},
      {"sudo wins over doas", 0, {{"SUDO_USER", "alice"}, {"DOAS_USER", "bob"}}, "alice"},
      {"doas root skipped", 0, {{"DOAS_USER", "root"}}, ""},
      {"doas unknown falls to pkexec", 0, {{"DOAS_USER", "ghost"}, {"PKEXEC_UID", "1001"}}, "bob"},
      {"pkexec by id", 0, {{"PKEXEC_UID", "1002"}}, "carol"},
      {"pkexec unset", 0, {}, ""},
      {"pkexec empty", 0, {{"PKEXEC_UID", ""}}, ""},
      {"pkexec zero", 0, {{"PKEXEC_UID", "0"}}, ""},
      {"pkexec negative", 0, {{"PKEXEC_UID", "-1"}}, ""},
      {"pkexec plus sign", 0, {{"PKEXEC_UID", "+1001"}}, ""},
      {"pkexec blank", 0, {{"PKEXEC_UID", " 1001"}}, ""},
      {"pkexec above 32 bits", 0, {{"PKEXEC_UID", "4294967296"}}, ""},
      {"pkexec max 32 bits", 0, {{"PKEXEC_UID", "4294967295"}}, "max"},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.euid = c.euid;
    m.env = c.env;
    // carol has an empty home and is still a valid result. The "max" entry has the largest 32-bit
    // uid, so 4294967295 must be found while 4294967296 is refused by the parser before any
    // lookup.
    m.users = {{"root", 0, 0, "/root"},
               {"alice", 1000, 1000, "/home/alice"},
               {"bob", 1001, 100, "/home/bob"},
               {"carol", 1002, 1002, ""},
               {"max", 4294967295u, 7, "/home/max"}};
    auto inv = InvokingUser(m.MakeHost());
    // An empty want means that no user may be returned at all, which is checked apart from the
    // name so that a user with an empty name can't pass.
    EXPECT_EQ(inv.has_value(), *c.want != '\0') << c.name;
    EXPECT_EQ(inv ? inv->Username : "", c.want) << c.name;
  }
}

TEST(InvokingUser, TextsComeFromTheDatabaseEntry) {
  FakeMachine m;
  m.euid = 0;
  // SUDO_UID and HOME contradict the database on purpose: the name selects bob, and the uid, gid
  // and home must then come from his entry.
  m.env = {{"SUDO_USER", "bob"}, {"SUDO_UID", "1"}, {"HOME", "/root"}};
  m.users = {{"bob", 1001, 100, "/home/bob"}};
  auto inv = InvokingUser(m.MakeHost());
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->UID, "1001");
  EXPECT_EQ(inv->GID, "100");
  EXPECT_EQ(inv->Home, "/home/bob");
  auto n = inv->Ids();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->uid, 1001u);
  EXPECT_EQ(n->gid, 100u);
}

// Ids needs both texts to parse. One bad half, be it "x", empty or above 32 bits, makes the whole
// result absent instead of giving a partial owner.
TEST(UserIds, NeedNumericTexts) {
  struct {
    User user;
    bool ok;
  } cases[] = {
      {{"u", "5", "6", "/h"}, true},           {{"u", "5", "x", "/h"}, false},         {{"u", "", "6", "/h"}, false},
      {{"u", "5", "4294967296", "/h"}, false}, {{"u", "4294967295", "0", "/h"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.user.Ids().has_value(), c.ok) << c.user.UID << "/" << c.user.GID;
  }
}

TEST(SystemUserDB, FindsRoot) {
  auto e = SystemHost().user_by_id(0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->uid, 0u);
  // The name comes from the first lookup instead of being written as "root", so the test only
  // requires that both lookups agree on the same entry.
  auto by_name = SystemHost().user_by_name(e->name);
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(by_name->home, e->home);
  EXPECT_FALSE(SystemHost().user_by_name("no-such-user-veltra-test").has_value());
}

}  // namespace
}  // namespace veltra::privilege

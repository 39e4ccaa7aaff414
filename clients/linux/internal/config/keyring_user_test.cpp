// The token file shared between a user's own process (which keeps its key
// secret in the user's keyring) and root working for that user through
// sudo: a throwaway account, created and removed by the test.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "config/config_testing.h"
#include "core/process.h"
#include "testing/support/support.h"
#include "testing/support/throwaway_user.h"

namespace veltra::config {
namespace {

namespace fs = std::filesystem;

// The key the user's keyring got goes before the account does.
struct PurgeTokenKey {
  const veltra::testing::ThrowawayUser& user;
  ~PurgeTokenKey() {
    if (user.made())
      (void)core::Run({"runuser", "-u", user.name(), "--", "keyctl", "purge", "user", "veltra-vpn:token-key"});
  }
};

std::string Out(const core::Result<core::RunResult>& r) {
  if (!r) return "error: " + r.error().Message();
  if (!r->Ok()) return "exit " + std::to_string(r->exit_code) + ": " + r->out + r->err;
  return r->out;
}

TEST(KeyringAcrossSudo, UserAndRootShareTheTokenFile) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("keyctl");
  VELTRA_REQUIRE_TOOL("useradd");
  VELTRA_REQUIRE_TOOL("runuser");

  veltra::testing::TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  const fs::path home = tmp.path() / "home";
  const fs::path tool = veltra::testing::CopyForOthers(VELTRA_TOKEN_TOOL, tmp.path());
  ASSERT_FALSE(tool.empty());

  veltra::testing::ThrowawayUser user;
  const PurgeTokenKey purge{user};
  const std::string made = user.Make("veltra-cfg-" + std::to_string(getpid()), home);
  ASSERT_EQ(made, "");
  auto entry = privilege::SystemHost().user_by_name(user.name());
  ASSERT_TRUE(entry);
  fs::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), entry->uid, entry->gid), 0);

  // The user's own process, in a keyring session of its own that reaches
  // the user keyring, as a login gives one. runuser would open one only
  // from root's default session, and the test scripts run in a session of
  // their own.
  auto as_user = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"runuser",    "-u", user.name(), "--", "keyctl",
                                     "session",    "-",  "sh",        "-c", "keyctl link @u @s && exec \"$0\" \"$@\"",
                                     tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return core::Run(argv);
  };
  // Root, started for the user through sudo. sudo keeps the user's keyring
  // session, through which the user's own keys are theirs to read; here a
  // keyring session of its own stands in for it, holding the user's secret
  // (when there is one), so the test runs the same whatever session it was
  // started in.
  const std::string share =
      "keyctl setperm @s 0x3f3f3f3f >/dev/null && s=$(keyctl show @s | awk 'NR==2{print $1}') && "
      "runuser -u " +
      user.name() +
      " -- keyctl session - sh -c 'keyctl link @u @s && "
      "id=$(keyctl search @u user veltra-vpn:token-key) && keyctl link \"$id\" \"$1\"' - \"$s\" "
      ">/dev/null 2>&1; exec \"$0\" \"$@\"";
  auto as_root = [&](std::vector<std::string> args) {
    core::RunOptions o;
    o.env = std::vector<std::string>{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                                     "SUDO_USER=" + user.name(), "SUDO_UID=" + std::to_string(entry->uid)};
    std::vector<std::string> argv = {"keyctl", "session", "-", "sh", "-c", share, tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return core::Run(argv, o);
  };

  ASSERT_EQ(Out(as_user({"save", "access-1", "refresh-1"})), "");
  ASSERT_TRUE(
      core::RunChecked({"runuser", "-u", user.name(), "--", "keyctl", "search", "@u", "user", "veltra-vpn:token-key"}))
      << "the user's save made a keyring secret";
  EXPECT_EQ(Out(as_user({"probe-machine-id"})), "closed\n") << "sealed with the keyring secret";

  EXPECT_EQ(Out(as_root({"refresh", "access-2", "refresh-2"})), "access-1 refresh-1\n");
  const fs::path dir = home / ".config" / "veltra-vpn";
  for (const char* name : {"tokens.enc", ".salt", ".token.lock"}) {
    EXPECT_EQ(testing::Lstat(dir / name).st_uid, entry->uid) << name;
  }
  EXPECT_EQ(Out(as_root({"probe-machine-id"})), "closed\n") << "root sealed with the user's secret";

  EXPECT_EQ(Out(as_user({"load"})), "access-2 refresh-2\n");
}

}  // namespace
}  // namespace veltra::config

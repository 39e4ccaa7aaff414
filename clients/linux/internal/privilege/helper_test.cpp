/*
 * Checks helper detection, command wrapping, the cached-credential probe and the priming command
 * against a FakeMachine. The fake supplies ids, search path and run results and records each argv,
 * so the tests compare exact command lines. The lookup of `true` still examines the real file
 * system, so the expected /usr/bin/true has to exist there and pass the ownership checks.
 */
#include "privilege/helper.h"

#include <gtest/gtest.h>

#include "privilege/fake_host_testing.h"

namespace veltra::privilege {
namespace {

using Argv = std::vector<std::string>;

// The uid 0 row with sudo on the path shows that root wins over an installed helper. The row with
// both sudo and pkexec shows that the earlier name in Detect's list is taken.
TEST(Detect, RootThenSudoDoasPkexecInOrder) {
  struct {
    uid_t euid;
    std::map<std::string, std::string> path;
    Helper want;
  } cases[] = {
      {0, {}, {"root", ""}},
      {0, {{"sudo", "/usr/bin/sudo"}}, {"root", ""}},
      {1000, {{"sudo", "/usr/bin/sudo"}, {"pkexec", "/usr/bin/pkexec"}}, {"sudo", "/usr/bin/sudo"}},
      {1000, {{"doas", "/bin/doas"}, {"pkexec", "/usr/bin/pkexec"}}, {"doas", "/bin/doas"}},
      {1000, {{"pkexec", "/usr/bin/pkexec"}}, {"pkexec", "/usr/bin/pkexec"}},
      {1000, {}, {"", ""}},
  };
  for (auto& c : cases) {
    FakeMachine m;
    m.euid = c.euid;
    m.path = c.path;
    // The host reads through a pointer to m, so m has to stay alive and unmoved while h is used.
    Host h = m.MakeHost();
    Helper got = Detect(h);
    EXPECT_EQ(got.Name, c.want.Name);
    EXPECT_EQ(got.Path, c.want.Path);
    EXPECT_EQ(Prefix(h), c.want.Prefix());
  }
}

// The "su" row pins the treatment of an unknown name: Prefix still gives "su ", because it only
// excludes root and empty, while both wrapping methods return argv untouched.
TEST(Helper, PrefixAndWrapping) {
  const Argv argv = {"/usr/bin/veltra-vpn", "disconnect"};
  struct {
    Helper h;
    std::string prefix;
    Argv wrap, interactive;
  } cases[] = {
      {{"sudo", "/S"}, "sudo ", {"/S", "-n", "--", argv[0], argv[1]}, {"/S", "--", argv[0], argv[1]}},
      {{"doas", "/D"}, "doas ", {"/D", "-n", argv[0], argv[1]}, {"/D", argv[0], argv[1]}},
      {{"pkexec", "/K"}, "pkexec ", {"/K", argv[0], argv[1]}, {"/K", argv[0], argv[1]}},
      {{"root", ""}, "", argv, argv},
      {{"", ""}, "", argv, argv},
      {{"su", "/bin/su"}, "su ", argv, argv},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.h.Prefix(), c.prefix) << c.h.Name;
    EXPECT_EQ(c.h.Wrap(argv), c.wrap) << c.h.Name;
    EXPECT_EQ(c.h.WrapInteractive(argv), c.interactive) << c.h.Name;
  }
  EXPECT_TRUE(Helper({"root", ""}).Available());
  EXPECT_TRUE(Helper({"root", ""}).IsRoot());
  EXPECT_FALSE(Helper{}.Available());
}

core::Result<core::RunResult> Exit(int code) {
  core::RunResult r;
  r.exit_code = code;
  return r;
}

TEST(HelperCached, RunsTheTestCommandQuietly) {
  FakeMachine m;
  m.path = {{"pkcheck", "/usr/bin/pkcheck"}};
  m.pid = 777;
  m.run = [](const Argv& argv, const core::RunOptions& o) {
    EXPECT_FALSE(o.stdin_data.has_value());
    EXPECT_EQ(o.stdout_mode, core::Output::kDiscard);
    EXPECT_EQ(o.stderr_mode, core::Output::kDiscard);
    EXPECT_FALSE(o.timeout.has_value());
    // Only /S exits with 0, so the expectations below show that the answer follows the exit status
    // of the program that ran.
    return Exit(argv[0] == "/S" ? 0 : 1);
  };
  Host h = m.MakeHost();
  EXPECT_TRUE(Helper({"sudo", "/S"}).Cached(h));
  EXPECT_FALSE(Helper({"doas", "/D"}).Cached(h));
  EXPECT_FALSE(Helper({"pkexec", "/K"}).Cached(h));
  EXPECT_TRUE(Helper({"root", ""}).Cached(h));
  EXPECT_FALSE(Helper{}.Cached(h));
  // Five Cached calls leave three records: root and the empty helper answer without running
  // anything. The order matters, since the whole list is compared.
  const std::vector<Argv> want = {
      {"/S", "-n", "/usr/bin/true"},
      {"/D", "-n", "/usr/bin/true"},
      {"/usr/bin/pkcheck", "--action-id", "org.freedesktop.policykit.exec", "--process", "777"},
  };
  EXPECT_EQ(m.ran, want);
}

TEST(HelperCached, PkexecWithoutPkcheckRunsNothing) {
  FakeMachine m;
  // This run would say yes to any command, so a false answer can only come from the missing
  // pkcheck.
  m.run = [](const Argv&, const core::RunOptions&) { return Exit(0); };
  EXPECT_FALSE(Helper({"pkexec", "/K"}).Cached(m.MakeHost()));
  EXPECT_TRUE(m.ran.empty());
}

TEST(HelperPrimeCommand, PerHelper) {
  // The `true` run as root comes from the system directories, whatever
  // the search path holds earlier.
  FakeMachine with_true;
  // A decoy in a home directory: if the search path were consulted first, this path would show up
  // in the doas command below.
  with_true.path = {{"true", "/home/u/bin/true"}};
  FakeMachine without_true;
  Host a = with_true.MakeHost(), b = without_true.MakeHost();
  EXPECT_EQ(Helper({"sudo", "/S"}).PrimeCommand(a), Argv({"/S", "-v"}));
  EXPECT_EQ(Helper({"doas", "/D"}).PrimeCommand(a), Argv({"/D", "/usr/bin/true"}));
  EXPECT_EQ(Helper({"doas", "/D"}).PrimeCommand(b), Argv({"/D", "/usr/bin/true"}));
  EXPECT_EQ(Helper({"pkexec", "/K"}).PrimeCommand(b), Argv({"/K", "/usr/bin/true"}));
  EXPECT_FALSE(Helper({"root", ""}).PrimeCommand(a).has_value());
  EXPECT_FALSE(Helper{}.PrimeCommand(a).has_value());
}

TEST(ErrNoHelper, Text) {
  // Wrapping adds context to the message but must keep the sentinel recognisable through Is().
  core::Error e = core::Error::Wrap("connect needs root", kErrNoHelper);
  EXPECT_TRUE(e.Is(kErrNoHelper));
  EXPECT_EQ(core::Error(kErrNoHelper).Message(),
            "no privilege helper found: install sudo, doas or pkexec, or run as root");
}

}  // namespace
}  // namespace veltra::privilege

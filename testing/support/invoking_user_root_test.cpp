// The suite keeps out of the home of the user who started it through an
// elevation helper: test programs that write settings, sign-ins and the
// session log, and one that uninstalls with --purge, run with the variables
// sudo (or doas, or pkexec) would leave naming a throwaway user, whose home
// holds settings, a token file and a session log of its own; afterwards
// that home is as it was, byte for byte. As root the program itself must
// keep using the invoking user's folder: what this checks is that every
// test program forgets that user before its tests run (invoking_user.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/invoking_user.h"
#include "testing/support/support.h"
#include "testing/support/throwaway_user.h"

extern char** environ;

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below `home` with its type, mode, owner and, for a file, its
// bytes; links are listed, never followed.
std::string Snapshot(const fs::path& home) {
  std::vector<std::string> entries;
  std::error_code ec;
  struct stat top {};
  if (::lstat(home.c_str(), &top) == 0) {
    entries.push_back(". mode " + std::to_string(top.st_mode) + " owner " + std::to_string(top.st_uid) + ":" +
                      std::to_string(top.st_gid));
  }
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string e = fs::relative(it->path(), home).string() + " mode " + std::to_string(st.st_mode) + " owner " +
                    std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    if (S_ISREG(st.st_mode)) e += " bytes [" + ReadFile(it->path()) + "]";
    if (S_ISLNK(st.st_mode)) e += " link " + fs::read_symlink(it->path(), ec).string();
    entries.push_back(std::move(e));
  }
  if (ec) entries.push_back("walk: " + ec.message());
  std::ranges::sort(entries);
  std::string out;
  for (const std::string& e : entries) out += e + "\n";
  return out;
}

// This process's environment with `extra` set in it.
std::vector<std::string> EnvWith(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

struct Program {
  const char* path;
  const char* filter;
};

// The tests that write into the settings folder of whoever the program
// works for: the settings and token files, the session log, and uninstall
// runs (one with --purge, which deletes that folder).
constexpr Program kPrograms[] = {
    {VELTRA_CONFIG_TEST,
     "ConfigPath.*:ConfigFile.*:RedirectedConfig.*:RootWithAUsersHome.*:TokenFile.*:TokenLockFile.*:RedirectedTokens."
     "*"},
    {VELTRA_UI_TUI_TEST, "SessionLogTest.*"},
    {VELTRA_UNINSTALL_ROOT_TEST,
     "UninstallRoot.APackageInstallIsHandedOverToThePackageManager:UninstallRoot.TheBuildsInstallIsFoundWhereItWent:"
     "UninstallRoot.ATarballInstallIsRemovedForReal"},
};

TEST(RunThroughSudo, TheSuiteLeavesTheHomeOfWhoeverRanItAlone) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("useradd");
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  ThrowawayUser user;
  ASSERT_EQ(user.Make("vltinv" + std::to_string(::getpid()), home), "");
  const fs::path settings = home / ".config" / "veltra-vpn";
  fs::create_directories(settings);
  WriteFile(settings / "config.json", R"({"kill_switch": false, "theme": "light"})");
  WriteFile(settings / "tokens.enc", std::string("\x01sealed\0by the user", 19));
  WriteFile(settings / "tui-session.log", "Connecting... OK\n");
  ASSERT_TRUE(core::RunChecked({"chown", "-R", user.owner(), home.string()}));
  ASSERT_TRUE(core::RunChecked({"chmod", "-R", "go-rwx", home.string()}));
  const std::string before = Snapshot(home);

  const std::string uid = std::to_string(user.uid()), gid = std::to_string(user.gid());
  const struct {
    const char* helper;
    std::vector<std::pair<std::string, std::string>> env;
  } helpers[] = {
      {"sudo", {{"SUDO_USER", user.name()}, {"SUDO_UID", uid}, {"SUDO_GID", gid}, {"SUDO_COMMAND", "/bin/bash"}}},
      // Either one, left alone, makes the user the invoker.
      {"doas or pkexec", {{"DOAS_USER", user.name()}, {"PKEXEC_UID", uid}}},
  };
  // Every name the test programs forget is one of these.
  for (const char* name : kInvokingUserVariables) {
    EXPECT_TRUE(std::ranges::any_of(helpers, [&](const auto& h) {
      return std::ranges::any_of(h.env, [&](const auto& kv) { return kv.first == name; });
    })) << name;
  }
  for (const auto& h : helpers) {
    for (const Program& p : kPrograms) {
      SCOPED_TRACE(::testing::Message() << "as " << h.helper << " leaves it: " << p.path << " " << p.filter);
      auto r = core::Run({p.path, std::string("--gtest_filter=") + p.filter, "--gtest_brief=1"},
                         {.combine_output = true, .env = EnvWith(h.env)});
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->exit_code, 0) << r->out;
      EXPECT_EQ(r->out.find("[  PASSED  ] 0 tests"), std::string::npos) << "the filter matched nothing";
      EXPECT_EQ(Snapshot(home), before) << "the home of the user the helper named changed";
    }
  }
}

}  // namespace
}  // namespace veltra::testing

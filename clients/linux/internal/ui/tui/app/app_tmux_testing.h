// The built program on a real terminal: the test build of veltra-vpn in a
// tmux pane, inside a network namespace of its own where the local test
// service answers as the account API (api.veltra.test resolves to it
// there), with a fresh HOME and a private /run, so the host's status file
// is never read. Needs root for the namespace.
//
//   class MyTest : public AppTmuxFixture {};
//   TEST_F(MyTest, X) { StartService(); StartApp(80, 24);
//   ASSERT_TRUE(tmux().WaitFor("Veltra VPN")); }
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/tokens.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"
#include "testing/support/tmux.h"

namespace veltra::tui::testutil {

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class AppTmuxFixture : public ::testing::Test {
 protected:
  static constexpr std::string_view kNsPrefix = "vlt-tuiapp-";

  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TOOL("tmux");
    VELTRA_REQUIRE_TOOL("ip");
    VELTRA_REQUIRE_TEST_SERVICE();
    RemoveStale();
    ns_ = std::string(kNsPrefix) + std::to_string(::getpid());
    etc_ = "/etc/netns/" + ns_;
    ASSERT_EQ(veltra::testing::Sh("ip netns add " + ns_ + " && ip -n " + ns_ + " link set lo up && echo ok"), "ok\n");
    std::filesystem::create_directories(etc_);
    std::ofstream(etc_ + "/hosts") << "127.0.0.1 localhost api.veltra.test\n";
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(ConfigDir());
    std::filesystem::permissions(ConfigDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }

  void TearDown() override {
    tmux_.reset();
    svc_.reset();
    if (!ns_.empty()) {
      (void)veltra::testing::Sh("ip netns del " + ns_);
      std::filesystem::remove_all(etc_);
    }
  }

  void StartService() {
    veltra::testing::ServiceOptions o;
    o.host = "127.0.0.1";
    o.port = 8443;
    o.prefix = {"ip", "netns", "exec", ns_};
    svc_ = std::make_unique<veltra::testing::TestService>(o);
    ASSERT_TRUE(svc_->ok()) << svc_->error();
  }

  // Signed in: tokens the service takes for its default account.
  void SignIn() {
    WithHome([] {
      const auto st = config::SaveTokens({"at-tui", "rt-tui"});
      ASSERT_TRUE(st) << st.error().Message();
    });
  }
  bool HasTokens() {
    bool has = false;
    WithHome([&] { has = config::HasTokens(); });
    return has;
  }

  // The app in the namespace, `before` run first in its private /run.
  void StartApp(int width, int height, const std::string& before = "") {
    const std::string inner = "mount -t tmpfs -o mode=0755 tmpfs /run && " + before +
                              "exec env -u SUDO_USER -u DOAS_USER -u PKEXEC_UID HOME=" + ShellQuote(home_.string()) +
                              " PATH=" + ShellQuote(path_) + " LANG=C.UTF-8 TERM=xterm-256color " +
                              ShellQuote(VELTRA_CLI_PATH);
    const std::string cmd =
        "ip netns exec " + ns_ + " sh -c " + ShellQuote(inner) + "; echo \"[exit $?]\"; exec sleep 600";
    tmux_ = std::make_unique<veltra::testing::Tmux>();
    const auto st = tmux_->Start("app", cmd, width, height);
    ASSERT_TRUE(st) << st.error().Message();
  }

  veltra::testing::Tmux& tmux() { return *tmux_; }
  std::string Dump() { return veltra::testing::DumpScreen(tmux_->Screen()); }
  // Named keys (tmux names) or literal text.
  void Keys(std::vector<std::string> keys) { ASSERT_TRUE(tmux_->SendKeys(keys)); }
  void Text(const std::string& text) { ASSERT_TRUE(tmux_->SendKeys({text}, true)); }

  std::filesystem::path ConfigDir() const { return home_ / ".config" / "veltra-vpn"; }
  std::string ConfigText() const {
    std::ifstream in(ConfigDir() / "config.json");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  veltra::testing::TempDir dir_;
  std::filesystem::path home_;
  std::string path_ = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  std::string ns_, etc_;
  std::unique_ptr<veltra::testing::TestService> svc_;
  std::unique_ptr<veltra::testing::Tmux> tmux_;

 private:
  template <class F>
  void WithHome(F&& f) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", home_.c_str(), 1);
    f();
    setenv("HOME", saved.c_str(), 1);
  }

  // Namespaces of this fixture whose process died before its clean-up.
  static void RemoveStale() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/etc/netns", ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(kNsPrefix, 0) != 0) continue;
      if (std::filesystem::exists("/proc/" + name.substr(kNsPrefix.size()))) continue;
      (void)veltra::testing::Sh("ip netns del " + name);
      std::filesystem::remove_all(e.path(), ec);
    }
  }
};

}  // namespace veltra::tui::testutil

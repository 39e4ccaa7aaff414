// disconnect as root against the real nft and ip, each run in a network and
// mount namespace of its own with a private /run, so the host's ruleset,
// interfaces and runtime files are never touched. Stand-in programs only
// where a failure must be provoked.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"

namespace veltra::cmd {
namespace {

namespace fs = std::filesystem;

class DisconnectRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    for (const char* tool : {"unshare", "nft", "ip", "wg"}) VELTRA_REQUIRE_TOOL(tool);
    fs::create_directories(bin_);
    fs::create_directories(home_ / ".config" / "veltra-vpn");
    // wg-quick is only looked at (disconnect's tool check wants it); a run
    // of it fails as on a tunnel that is already half gone.
    Stub("wg-quick", "echo \"wg-quick: \\`veltravpn0' is not a WireGuard interface\" >&2; exit 1");
  }

  void Stub(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }

  // `script` runs with $VVPN, our stand-ins first on PATH, and an armed
  // kill switch when `armed`.
  core::RunResult Run(const std::string& script, bool armed) {
    std::string prelude =
        "set -e; mount -t tmpfs -o mode=0755 tmpfs /run; ip link set lo up; mkdir -p /run/veltra-vpn; "
        "export HOME=" +
        home_.string() + " PATH=" + bin_.string() + ":/usr/sbin:/usr/bin:/sbin:/bin VVPN=" VELTRA_CLI_PATH "; ";
    if (armed) {
      prelude += "nft add table inet veltra_vpn_killswitch; echo 1 > /run/veltra-vpn/killswitch.active; ";
    }
    auto r = core::Run(
        {"unshare", "--mount", "--net", "--propagation", "private", "sh", "-c", prelude + "set +e; " + script});
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? *r : core::RunResult{};
  }

  fs::path Config() const { return home_ / ".config" / "veltra-vpn" / "config.json"; }

  veltra::testing::TempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path home_ = tmp_.path() / "home";
};

// A settings file that cannot be read stops every command but disconnect,
// which goes on with the defaults so that it can always clear the kill
// switch.
TEST_F(DisconnectRoot, ABadSettingsFileCannotLockTheUserOut) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a directory", [](const fs::path& p) { fs::create_directories(p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"over 1 MiB", [](const fs::path& p) { std::ofstream(p) << std::string((1 << 20) + 1, ' '); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Config());
    c.make(Config());
    // The interface is there, so the start-up's orphan clean-up leaves the
    // kill switch to disconnect itself.
    auto r =
        Run("ip link add veltravpn0 type veth peer name vlt-peer0; \"$VVPN\" disconnect; echo rc=$?; nft list tables",
            true);
    EXPECT_TRUE(r.err.starts_with("Warning: load config: read config file: ")) << r.err;
    EXPECT_NE(r.err.find("; going on with the default settings\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error:"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Disconnecting... OK\nrc=0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("veltra_vpn_killswitch"), std::string::npos) << r.out;
  }
  // Any other command still stops at the settings.
  auto r = Run("\"$VVPN\" version; echo rc=$?", false);
  EXPECT_TRUE(r.err.starts_with("Error: load config: ")) << r.err;
  EXPECT_EQ(r.out, "rc=1\n");
}

// An interface that survives wg-quick down and the forced delete is a
// tunnel still up: disconnect fails, and keeps what it knows of the tunnel
// so that the next disconnect tries again rather than saying OK.
TEST_F(DisconnectRoot, ATunnelThatStaysUpIsAFailure) {
  Stub("ip",
       "[ \"$1 $2 $3\" = 'link delete veltravpn0' ] && { echo 'RTNETLINK answers: Operation not permitted' >&2; "
       "exit 2; }\nexec env PATH=/usr/sbin:/usr/bin:/sbin:/bin ip \"$@\"");
  const std::string state =
      R"({"config_path":"/run/veltra-vpn/veltravpn0.conf","connection_id":"conn-1","interface":"veltravpn0",)"
      R"("connected_at":"0001-01-01T00:00:00Z","pid":0})";
  auto r =
      Run("ip link add veltravpn0 type veth peer name vlt-peer0; echo '[Interface]' > /run/veltra-vpn/veltravpn0.conf; "
          "echo '" +
              state +
              "' > /run/veltra-vpn/state.json; "
              "for i in 1 2; do \"$VVPN\" disconnect; echo rc=$?; done; cat /run/veltra-vpn/state.json; "
              "nft list tables",
          true);
  const std::string failed = "Disconnecting... FAILED\nrc=1\n";
  EXPECT_EQ(r.out, failed + failed + state + "\n") << "kill switch removed, state kept";
  const std::string error =
      "wg-quick: `veltravpn0' is not a WireGuard interface\n"
      "Error: the tunnel is still up: wg-quick down: exit status 1; veltravpn0 still present after a forced delete: "
      "exit status 2\nRemove it with: sudo ip link delete veltravpn0\n";
  EXPECT_EQ(r.err, error + error);
}

// Lost output is a failure, even when the work was done.
TEST_F(DisconnectRoot, AWriteErrorOnStandardOutputFails) {
  auto r = Run("\"$VVPN\" disconnect >/dev/full; echo rc=$?", false);
  EXPECT_EQ(r.out, "rc=1\n");
  EXPECT_EQ(r.err, "Error: write standard output: no space left on device\n");
}

}  // namespace
}  // namespace veltra::cmd

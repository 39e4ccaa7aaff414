// The path watcher against the kernel's address events in a network
// namespace of its own (veth pairs stand in for network cards: the machine
// has no dummy interfaces), and the handshake age from a stand-in wg.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "tunnel/binaries.h"
#include "tunnel/handshake_age.h"
#include "tunnel/netns_testing.h"
#include "tunnel/pathwatch/pathwatch.h"
#include "tunnel/tunnel_index.h"

namespace veltra::tunnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PathWatchNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TOOL("ip");
    ns_ = "vlt-pw-" + std::to_string(::getpid());
    ASSERT_EQ(Ip("netns add " + ns_), "");
    ASSERT_EQ(Ip("-n " + ns_ + " link add d0 type veth peer name d0-peer"), "");
    ASSERT_EQ(Ip("-n " + ns_ + " link set d0 up"), "");
    ASSERT_EQ(::pipe2(callbacks_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    owner_.reset();
    for (int fd : callbacks_) {
      if (fd >= 0) ::close(fd);
    }
    if (!ns_.empty()) (void)Ip("netns del " + ns_);
  }

  // Runs `ip` with these words; "" when it succeeded, else its output.
  static std::string Ip(const std::string& words, const std::string& batch = "") {
    std::vector<std::string> argv{"ip"};
    for (size_t i = 0, j; i < words.size(); i = j + 1) {
      j = words.find(' ', i);
      if (j == std::string::npos) j = words.size();
      if (j > i) argv.push_back(words.substr(i, j - i));
    }
    core::RunOptions opts;
    if (!batch.empty()) opts.stdin_data = batch;
    auto r = core::Run(argv, opts);
    if (!r) return r.error().Message();
    return r->Ok() ? "" : "ip " + words + ": " + r->out + r->err;
  }
  std::string InNs(const std::string& words) { return Ip("-n " + ns_ + " " + words); }

  // Starts the watcher in a child inside the namespace; each callback
  // writes one byte to the pipe. `before` runs first in the child.
  void StartWatcher(std::function<void()> before = {}) {
    const int out = callbacks_[1];
    owner_ = std::make_unique<testutil::Background>(ns_, [out, before]() -> std::string {
      if (before) before();
      auto st = WatchPathChanges(std::stop_token{}, [out] { (void)!::write(out, "c", 1); });
      return st ? "" : "watch: " + st.error().Message();
    });
    ASSERT_EQ(owner_->Verdict(), "");
  }

  // The moment the next callback was seen, or none within `limit`.
  std::optional<Clock::time_point> NextCallback(std::chrono::milliseconds limit) {
    pollfd p{callbacks_[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    char c;
    if (::read(callbacks_[0], &c, 1) != 1) return std::nullopt;
    return Clock::now();
  }

  std::string ns_;
  int callbacks_[2] = {-1, -1};
  std::unique_ptr<testutil::Background> owner_;
};

TEST_F(PathWatchNetns, ABurstOfAddressChangesGivesOneCallbackAfterTheDebounce) {
  StartWatcher();
  std::vector<Clock::time_point> starts;
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) std::this_thread::sleep_for(200ms);
    starts.push_back(Clock::now());
    ASSERT_EQ(InNs("addr add 10.1.0." + std::to_string(i) + "/24 dev d0"), "");
  }
  auto first = NextCallback(20s);
  ASSERT_TRUE(first) << "no callback after the burst";
  EXPECT_GE(*first - starts.back(), pathChangeRules::kDebounce);
  // A machine so loaded that the burst's gaps outgrew the debounce is no
  // burst; the count only holds for a real one.
  if (starts[1] - starts[0] < pathChangeRules::kDebounce && starts[2] - starts[1] < pathChangeRules::kDebounce) {
    EXPECT_FALSE(NextCallback(3s)) << "a second callback for one burst";
  }
}

TEST_F(PathWatchNetns, TheTunnelsOwnAddressEventsAreIgnored) {
  // The tunnel as it was before a reconnect: remembered, then renamed away
  // (so its addresses count in the path) while a new one takes the name.
  ASSERT_EQ(InNs("link add veltravpn0 type veth peer name vt-peer0"), "");
  StartWatcher([] { rememberTunnelIndex(); });
  ASSERT_EQ(InNs("link set dev veltravpn0 name vt-old"), "");
  ASSERT_EQ(InNs("link set vt-old up"), "");
  ASSERT_EQ(InNs("addr add 10.2.0.1/24 dev vt-old"), "");
  ASSERT_EQ(InNs("link add veltravpn0 type veth peer name vt-peer1"), "");
  ASSERT_EQ(InNs("link set veltravpn0 up"), "");
  ASSERT_EQ(InNs("addr add 10.3.0.1/32 dev veltravpn0"), "");
  EXPECT_FALSE(NextCallback(4s)) << "a callback for the tunnel's own addresses";

  // The watcher is alive all the same: another interface's change is seen.
  ASSERT_EQ(InNs("addr add 10.4.0.1/24 dev d0"), "");
  EXPECT_TRUE(NextCallback(20s));
}

TEST_F(PathWatchNetns, AnOverrunSocketKeepsWatching) {
  StartWatcher();
  // Stopped, the watcher reads nothing while far more notifications than its
  // socket buffer holds arrive, so the kernel reports an overrun.
  ASSERT_EQ(::kill(owner_->Pid(), SIGSTOP), 0);
  std::string batch;
  for (int i = 0; i < 2000; ++i)
    batch += "addr add 10.5." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "/32 dev d0\n";
  const std::string added = Ip("-n " + ns_ + " -batch -", batch);
  ASSERT_EQ(::kill(owner_->Pid(), SIGCONT), 0);
  ASSERT_EQ(added, "");

  EXPECT_TRUE(NextCallback(30s)) << "no callback after the overrun";
  ASSERT_EQ(InNs("addr add 10.6.0.1/24 dev d0"), "");
  EXPECT_TRUE(NextCallback(30s)) << "the watcher ended at the overrun";
}

class HandshakeAgeTest : public ::testing::Test {
 protected:
  void SetUp() override { VELTRA_REQUIRE_ROOT(); }
  void TearDown() override { SetProgramPathForTesting("wg", ""); }
  // A root-owned stand-in for wg that runs `body`.
  void FakeWg(const std::string& body) {
    const auto p = tmp_.path() / "wg";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    SetProgramPathForTesting("wg", p.string());
  }
  testing::TempDir tmp_;
};

TEST_F(HandshakeAgeTest, AgeOfTheNewestHandshakeOrNoneOrWgsFailure) {
  FakeWg("echo \"pkA=\t0\"; echo \"pkB=\t$(( $(date +%s) - 100 ))\"");
  auto age = LatestHandshakeAge();
  ASSERT_TRUE(age) << age.error().Message();
  ASSERT_TRUE(age->has_value());
  EXPECT_GE(**age, 100s);
  EXPECT_LT(**age, 1h);

  FakeWg("echo \"pkA=\t0\"");
  age = LatestHandshakeAge();
  ASSERT_TRUE(age);
  EXPECT_FALSE(age->has_value());

  // The interface is gone: wg fails, and that is an error, not "no handshake".
  FakeWg("echo 'Unable to access interface: No such device' >&2; exit 1");
  EXPECT_FALSE(LatestHandshakeAge());
}

}  // namespace
}  // namespace veltra::tunnel

// What a connected client adds beside the tunnel, end to end in the rig:
// programs started with `split run` outside it, padding datagrams inside it
// and the stealth transport under it (with a stand-in wstunnel).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "veltra-vpn/connect/connect_e2e_testing.h"

namespace veltra::testing {
namespace {

// The variables sudo gives the program it runs for `user`.
std::string SudoEnv(const ThrowawayUser& user) {
  return "env SUDO_USER=" + user.name() + " SUDO_UID=" + std::to_string(user.uid()) +
         " SUDO_GID=" + std::to_string(user.gid());
}

constexpr const char* kProbePort = "7001";

// The shell text of a TCP connection to the internet address's probe port
// (it prints "reached"), then a name query to the tunnel's resolver and one
// to the resolver outside it (which the kill switch may refuse).
std::string ProbeScript() {
  return std::string("timeout 30 bash -c 'id -un; exec 3<>/dev/tcp/") + Rig::kInternetAddr + "/" + kProbePort +
         " && echo reached; echo q >/dev/udp/" + Rig::kServerTunnelAddr + "/53; (echo q >/dev/udp/" +
         Rig::kServerVethAddr + "/53) 2>/dev/null; exit 0'";
}

class BypassE2E : public ConnectE2E {
 protected:
  void SetUp() override {
    ConnectE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(cgroup_.Path().empty()) << "no cgroup2 hierarchy for a scratch cgroup";
  }

  // The probe from a program started with `split run` as the user: it
  // leaves by the uplink with the uplink's address and its queries keep to
  // the tunnel; then the same probe from any other program goes through
  // the tunnel.
  void ExpectBypass(const ThrowawayUser& user, const ServerCounters& seen, const std::string& when) {
    auto a = seen.Read();
    const long spoofed = rig_->Counter("spoofed"), dns_outside = rig_->Counter("dns_outside");
    const long dns_in = rig_->Counter("dns_in_tunnel");
    auto r = AtOwner(SudoEnv(user) + " \"$VVPN\" split run " + ProbeScript() + "; echo rc=$?");
    EXPECT_NE(r.out.find(user.name() + "\nreached\n"), std::string::npos) << when << ":\n"
                                                                          << r.out << "owner:\n"
                                                                          << ReadFile(log_);
    EXPECT_NE(r.out.find("rc=0"), std::string::npos) << when << ":\n" << r.out;
    EXPECT_TRUE(WaitUntil([&] { return rig_->Counter("dns_in_tunnel") > dns_in; })) << when;
    auto b = seen.Read();
    EXPECT_GT(b["uplink"], a["uplink"]) << when << "\n"
                                        << AtOwner("ip rule show; nft list table inet veltra_vpn_split").out;
    EXPECT_EQ(b["tunnel"], a["tunnel"]) << when;
    EXPECT_EQ(rig_->Counter("spoofed"), spoofed) << when << ": left by the uplink with the tunnel's address";
    EXPECT_EQ(rig_->Counter("dns_outside"), dns_outside) << when << ": a name query left outside the tunnel";

    auto other = AtOwner(ProbeScript());
    EXPECT_NE(other.out.find("reached"), std::string::npos) << when << ":\n" << other.out;
    auto c = seen.Read();
    EXPECT_EQ(c["uplink"], b["uplink"]) << when;
    EXPECT_GT(c["tunnel"], b["tunnel"]) << when;
  }
};

TEST_F(BypassE2E, SplitRunLeavesByTheUplinkAcrossASwitchAndEndsWithTheSession) {
  ThrowawayUser user;
  const std::string made = user.Make("vlts" + std::to_string(::getpid()), {}, "/bin/sh");
  ASSERT_EQ(made, "");
  ServerCounters seen(*rig_, "split_observe",
                      std::string("  chain input {\n    type filter hook input priority -10; policy accept;\n") +
                          "    iifname \"vlts0\" ip saddr " + Rig::kClientVethAddr + " ip daddr " + Rig::kInternetAddr +
                          " tcp dport " + kProbePort + " counter comment \"uplink\"\n" +
                          "    iifname \"vltsrv0\" ip daddr " + Rig::kInternetAddr + " tcp dport " + kProbePort +
                          " counter comment \"tunnel\"\n  }\n");
  ASSERT_EQ(seen.error(), "");
  auto listener = core::Start({"ip", "netns", "exec", Rig::kServerNs, "nc", "-lk", Rig::kInternetAddr, kProbePort},
                              {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
  ASSERT_TRUE(listener) << listener.error().Message();
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{*listener};

  StartOwner("de-ber-01");
  ExpectBypass(user, seen, "connected");
  auto sw = AtOwner("\"$VVPN\" connect nl-ams-01");
  ASSERT_NE(sw.out.find("Switching to nl-ams-01... OK\n"), std::string::npos) << sw.out << ReadFile(log_);
  ExpectBypass(user, seen, "after a switch");

  // Started from a root shell: a warning, and the command runs as root.
  // Each word reaches the program as it is; a failure is the command's.
  const std::string root = "env -u SUDO_USER -u SUDO_UID -u DOAS_USER -u PKEXEC_UID \"$VVPN\" split run ";
  struct Case {
    std::string words, want;
    int rc;
  };
  for (const auto& c : {
           Case{"printf '<%s>' 'a b' '$HOME;x' '*'", "<a b><$HOME;x><*>", 0},
           Case{"sh -c 'id -u; echo own output; exit 3'",
                "0\nown output\nError: split run: run command in split tunnel: exit status 3\n", 1},
           Case{"/nonexistent/program", "Error: split run: start command: ", 1},
           Case{"", "Error: Usage: veltra-vpn split run <command> [args...]\n", 1},
           // "--" ends the options; a later one is the program's.
           Case{"-- printf '<%s>' -- x", "<--><x>", 0},
       }) {
    auto r = AtOwner(root + c.words + "; echo rc=$?");
    EXPECT_NE(r.out.find(c.want), std::string::npos) << c.words << ":\n" << r.out;
    EXPECT_NE(r.out.find("rc=" + std::to_string(c.rc)), std::string::npos) << c.words << r.out;
    if (!c.words.empty()) {
      EXPECT_NE(r.out.find("split-tunnel: no unprivileged invoker"), std::string::npos) << r.out;
    }
  }

  auto down = AtOwner("\"$VVPN\" disconnect");
  ASSERT_TRUE(WaitUntil([&] { return !Alive(); })) << down.out;
  owner_ = -1;
  ExpectNothingLeft("after disconnect");
  EXPECT_EQ(InClientOut({"ip", "rule", "show"}).find("0x1234"), std::string::npos);
  EXPECT_FALSE(fs::exists(cgroup_.Path() + "/veltra-vpn-split")) << "the split cgroup outlived the session";
  auto after = Client("\"$VVPN\" split run true; echo rc=$?");
  EXPECT_NE(after.out.find("Error: split run: VPN not connected — run `veltra-vpn connect` first\n"), std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("rc=1"), std::string::npos) << after.out;
}

TEST_F(BypassE2E, PaddingDatagramsArriveThroughTheTunnelOnly) {
  ServerCounters seen(*rig_, "pad_observe",
                      "  chain pre {\n    type filter hook prerouting priority -300; policy accept;\n"
                      // Datagrams over the tunnel's MTU arrive in fragments: only
                      // the first carries the UDP header, so only first fragments count.
                      "    iifname \"vltsrv0\" ip daddr 240.0.0.0/4 ip frag-off & 0x1fff == 0 counter comment \"all\"\n"
                      "    iifname \"vltsrv0\" ip daddr 240.0.0.0/4 udp dport 9 udp length 72-136 counter comment "
                      "\"small\"\n"
                      "    iifname \"vltsrv0\" ip daddr 240.0.0.0/4 udp dport 9 udp length 508-1408 counter comment "
                      "\"large\"\n"
                      "    iifname \"vltsrv0\" ip daddr & 0.0.0.255 == 0.0.0.0 ip daddr 240.0.0.0/4 counter comment "
                      "\"host_zero\"\n"
                      "    iifname \"vlts0\" ip daddr 240.0.0.0/4 counter comment \"outside\"\n  }\n");
  ASSERT_EQ(seen.error(), "");
  WriteConfig(R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1", "traffic_padding": true})");
  StartOwner("de-ber-01");
  // Pauses average 2 s: a handful arrives well within the wait.
  ASSERT_TRUE(WaitUntil([&] { return seen.Read()["all"] >= 4; })) << ReadFile(log_);
  auto n = seen.Read();
  EXPECT_EQ(n["small"] + n["large"], n["all"]) << "a datagram of another size or port";
  EXPECT_EQ(n["host_zero"], 0);
  EXPECT_EQ(n["outside"], 0) << "padding left outside the tunnel";
}

// A stand-in wstunnel: records its arguments and its pid beside itself,
// then relays UDP between the two ends of its -L specification, its
// outgoing socket carrying the --socket-so-mark mark as wstunnel's does.
constexpr const char* kStubWstunnel = R"(#!/usr/bin/perl
use strict; use Socket; use IO::Socket::INET; use IO::Select;
open(my $log, '>', "$0.args") or die; print $log "pid=$$\n", map { "$_\n" } @ARGV; close $log;
my ($mark, $spec) = (0, '');
for my $i (0 .. $#ARGV) { $mark = $ARGV[$i + 1] if $ARGV[$i] eq '--socket-so-mark'; $spec = $ARGV[$i + 1] if $ARGV[$i] eq '-L'; }
my ($lhost, $lport, $rhost, $rport) = $spec =~ m{^udp://([\d.]+):(\d+):([\d.]+):(\d+)$} or die "bad -L $spec";
my $local = IO::Socket::INET->new(Proto => 'udp', LocalAddr => $lhost, LocalPort => $lport) or die;
my $remote = IO::Socket::INET->new(Proto => 'udp') or die;
setsockopt($remote, SOL_SOCKET, 36, pack('i', $mark)) or die "SO_MARK: $!";
my $dest = sockaddr_in($rport, inet_aton($rhost));
my ($peer, $sel) = (undef, IO::Select->new($local, $remote));
while (1) {
  for my $s ($sel->can_read) {
    my $buf; my $from = recv($s, $buf, 65535, 0); next unless defined $from;
    if ($s == $local) { $peer = $from; send($remote, $buf, 0, $dest); } elsif ($peer) { send($local, $buf, 0, $peer); }
  }
}
)";

TEST_F(BypassE2E, StealthCarriesTheTunnelThroughWstunnelAndStopsIt) {
  const fs::path bin = tmp_.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "wstunnel") << kStubWstunnel;
  fs::permissions(bin / "wstunnel", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  WriteConfig(R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1", "obfuscation": true})");
  StartOwner("de-ber-01", "export PATH=" + bin.string() + ":$PATH; ");
  EXPECT_NE(ReadFile(log_).find("wstunnel active"), std::string::npos) << ReadFile(log_);

  const std::string args = ReadFile(bin / "wstunnel.args");
  const std::string server = std::string(Rig::kServerVethAddr);
  EXPECT_NE(args.find("\nclient\n--socket-so-mark\n51820\n--tls-verify-certificate\n--tls-sni-override\n"
                      "cdn.veltra.test\n-L\nudp://127.0.0.1:51821:" +
                      server + ":51820\nwss://" + server + ":8443\n"),
            std::string::npos)
      << args;
  EXPECT_NE(AtOwner("wg show veltravpn0 endpoints").out.find("127.0.0.1:51821"), std::string::npos);
  // The kill switch lets the transport's connection through.
  EXPECT_NE(AtOwner("nft list ruleset").out.find("ip daddr " + server + " tcp dport 8443 accept"), std::string::npos);
  // The tunnel works over the relay.
  const long in_tunnel = rig_->Counter("in_tunnel");
  auto ping = rig_->InClient({"ping", "-c", "1", "-W", "5", Rig::kServerTunnelAddr});
  EXPECT_TRUE(ping && ping->Ok()) << (ping ? ping->out : "") << AtOwner("wg show veltravpn0").out;
  EXPECT_GT(rig_->Counter("in_tunnel"), in_tunnel);

  const pid_t stub = std::atoi(args.substr(args.find("pid=") + 4).c_str());
  ASSERT_GT(stub, 0) << args;
  (void)AtOwner("\"$VVPN\" disconnect");
  ASSERT_TRUE(WaitUntil([&] { return !Alive(); }));
  owner_ = -1;
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(stub); })) << "wstunnel outlived the session";
  ExpectNothingLeft("after disconnect");
}

}  // namespace
}  // namespace veltra::testing

// The manager, kill switch and DNS table against the real nft, ip and
// wg-quick in a private network namespace of their own, with stand-in
// programs only where a failure must be provoked.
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
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/manager/manager.h"
#include "tunnel/netns_testing.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/wgquick_leftovers.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Sh;
using testutil::InPrivateNetns;

// Each test gets its own temporary directory, with the runtime directory and the public status
// file moved inside it, so markers and state written by the code under test do not land in the
// real places. The setters that do this outlive a test object, so whatever a test overrides must
// be undone in TearDown.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    for (const char* t : {"nft", "ip", "wg-quick"}) VELTRA_REQUIRE_TOOL(t);
    // Only named here, not created. A test that writes into it before the code has made it must
    // create it first, and the kill switch test relies on its absence being visible.
    dir_ = tmp_.path() / "run";
    SetRuntimeDirForTesting(dir_.string());
    SetPublicStatusPathForTesting((tmp_.path() / "status").string());
    ResetControlPlaneForTesting();
    SetControlPlane("https://198.51.100.7:8443");
  }
  void TearDown() override {
    for (const char* p : {"wg-quick", "wg", "ip", "nft", "resolvconf"}) SetProgramPathForTesting(p, "");
    SetWgQuickTimeoutForTesting(std::chrono::milliseconds(0));
    SetRuntimeDirForTesting("");
    SetPublicStatusPathForTesting("");
    ResetControlPlaneForTesting();
  }
  // A root-owned stand-in program (0755) in the temporary directory.
  std::string Script(const std::string& name, const std::string& body) {
    const fs::path p = tmp_.path() / ("bin-" + name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // The temporary stream above is closed at the end of its statement, so the script is complete
    // and no longer open for writing when it is run. The kernel refuses to execute a file that is
    // still open for writing.
    chmod(p.c_str(), 0755);
    return p.string();
  }

  testing::TempDir tmp_;
  fs::path dir_;
};

TEST_F(HostTest, BadInputLoadsNothing) {
  // The body returns an empty string for success and otherwise a text naming the step that failed,
  // which EXPECT_EQ then prints. The other namespace tests here follow the same convention.
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              struct Case {
                const char* server;
                const char* dns;
                const char* obf;
              };
              // The rows cover a signed port, a newline that would start a new nft statement, a
              // control byte, an octet above 255 and a missing DNS server. The last row has two
              // faults, a newline after the DNS address and a negative port in the wss URL, so it
              // shows only that the pair is refused.
              const Case bad[] = {
                  {"203.0.113.10:+51820", "10.0.0.1", ""},
                  {"203.0.113.10:51820\naccept", "10.0.0.1", ""},
                  {"203.0.113.10\x01:51820", "10.0.0.1", ""},
                  {"203.0.113.300:51820", "10.0.0.1", ""},
                  {"203.0.113.10:51820", "", ""},
                  {"203.0.113.10:51820", "10.0.0.1\n", "wss://203.0.113.5:-443"},
              };
              for (const auto& c : bad) {
                if (EnableKillSwitch(c.server, c.dns, c.obf, false, {"10.66.0.2"}))
                  return std::string("armed with ") + c.server;
              }
              for (const char* dns : {"", "10.0.0.1;", "10.0.0.1\ntable"}) {
                if (EnableDNSBlocking(dns)) return std::string("dns table with ") + dns;
              }
              // A new network namespace has no nft tables, so one listed here must have been
              // loaded by a call that then reported failure.
              const std::string tables = Sh("nft list tables");
              if (!tables.empty()) return "tables left: " + tables;
              if (fs::exists(dir_ / "killswitch.active")) return "marker written";
              return "";
            }),
            "");
}

TEST_F(HostTest, ReArmingReplacesTheRulesAndMappedAddressesLoad) {
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              auto st = EnableKillSwitch("203.0.113.10:51820", "10.0.0.1", "", false, {"10.66.0.2"});
              if (!st) return "arm: " + st.error().Message();
              st = EnableKillSwitch("[::ffff:203.0.113.20]:51820", "10.0.0.2", "wss://[::ffff:203.0.113.5]:443", true,
                                    {"10.66.0.2", "10.66.0.3", "fd00:66::3"});
              if (!st) return "re-arm with mapped addresses: " + st.error().Message();
              const std::string ks = Sh("nft list table inet veltra_vpn_killswitch");
              // These strings follow the way nft prints rules back. The two IPv4 tunnel addresses
              // appear as a set in braces, the single IPv6 one without braces.
              if (ks.find("ip daddr 203.0.113.20 udp dport 51820 accept") == std::string::npos ||
                  ks.find("203.0.113.10") != std::string::npos ||
                  ks.find("ip daddr 203.0.113.5 tcp dport 443") == std::string::npos ||
                  ks.find("ip saddr { 10.66.0.2, 10.66.0.3 } drop") == std::string::npos ||
                  ks.find("ip6 saddr fd00:66::3 drop") == std::string::npos) {
                return "after re-arming: " + ks;
              }
              if (ReadFile(dir_ / "killswitch.active") != "1") return "marker";
              auto s = ReadPublicStatus();
              if (!s || !s->killswitch_active) return "status flag not set";

              // The second load must replace the first. Its list mixes both families and has a
              // space after the comma, and each address has to end up in a rule of its own family.
              if (!EnableDNSBlocking("10.0.0.1") || !EnableDNSBlocking("10.0.0.3, fd00::53")) return "dns load";
              const std::string dns = Sh("nft list table inet veltra_vpn_dnsblock");
              if (dns.find("10.0.0.1") != std::string::npos ||
                  dns.find("ip daddr 10.0.0.3 udp dport 53") == std::string::npos ||
                  dns.find("ip6 daddr fd00::53 tcp dport 53") == std::string::npos) {
                return "after reloading the DNS table: " + dns;
              }
              // Comparing the whole listing also shows that arming twice and loading the DNS rules
              // twice left one table of each and nothing else.
              if (Sh("nft list tables") != "table inet veltra_vpn_killswitch\ntable inet veltra_vpn_dnsblock\n") {
                return "tables: " + Sh("nft list tables");
              }
              if (!DisableDNSBlocking()) return "dns removal";
              // Unlike DisableKillSwitch, removing a DNS table that is absent is an error. rfind
              // with position 0 can match only at the start, so nft's own words may follow the
              // exit status.
              auto again = DisableDNSBlocking();
              if (again || again.error().Message().rfind("remove DNS blocking rules: exit status 1", 0) != 0) {
                return "second dns removal must fail";
              }
              return "";
            }),
            "");
}

TEST_F(HostTest, KillSwitchRemovalFailsUnlessTheTableIsReallyGone) {
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              if (!EnableKillSwitch("203.0.113.10:51820", "10.0.0.1", "", false, {"10.66.0.2"})) return "arm";
              // nft that cannot run, and nft that runs but fails: armed still.
              const std::string failing = Script("nft", "echo 'Error: Operation not permitted' >&2; exit 1");
              // The first path names no file, so nft cannot be started at all; the second starts
              // and exits with 1. Both must give the same error prefix and leave the recorded
              // state as it was.
              for (const std::string& nft : {(tmp_.path() / "no-nft").string(), failing}) {
                SetProgramPathForTesting("nft", nft);
                auto st = DisableKillSwitch();
                // Set back at once, because after the last round the removal below has to reach
                // the real nft.
                SetProgramPathForTesting("nft", "");
                if (st) return "removal reported with nft at " + nft;
                if (!st.error().Message().starts_with("nft delete kill switch table: ")) return st.error().Message();
                // The marker and the status flag must outlive a failed removal: the table is still
                // dropping traffic, and these two are what records it.
                if (!fs::exists(dir_ / "killswitch.active")) return "marker dropped with " + nft;
                auto s = ReadPublicStatus();
                if (!s || !s->killswitch_active) return "flag dropped with " + nft;
                if (Sh("nft list tables").empty()) return "table gone?";
              }
              if (auto st = DisableKillSwitch(); !st) return "real removal: " + st.error().Message();
              if (fs::exists(dir_ / "killswitch.active") || ReadPublicStatus()->killswitch_active) return "state";
              // Already gone counts as removed, and disarming makes no
              // runtime directory where there is none.
              fs::remove_all(dir_);
              if (auto st = DisableKillSwitch(); !st) return "second removal: " + st.error().Message();
              if (fs::exists(fs::symlink_status(dir_))) return "the runtime directory came back";
              // The listing is itself the verdict: empty means the table is gone, and anything
              // else is printed as the failure.
              return Sh("nft list tables");
            }),
            "");
}

// What a crash between the steps of an earlier run left (the policy rule
// twice, table 100's route, no table; or only the table) is removed whole,
// and a removal step that fails stops none of the others.
TEST_F(HostTest, SplitRemovalRunsEveryStepWithOrWithoutItsTable) {
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              if (!Sh("ip link add vsd0 type veth peer name vsd1 && ip addr add 192.0.2.2/24 dev vsd0 && "
                      "ip link set vsd0 up && ip link set vsd1 up && "
                      "ip route add default via 192.0.2.1 && echo ok")
                       .starts_with("ok"))
                return "an uplink";
              // The two rules differ only in preference, 32700 and 32600. One "ip rule del" by
              // mark removes a single rule, so the clean-up has to repeat it until none is left.
              const std::string leftovers =
                  "ip rule add pref 32700 fwmark 0x1234 table 100; ip rule add pref 32600 fwmark 0x1234 table 100; "
                  "ip route add default via 192.0.2.1 dev vsd0 table 100";
              auto left = [] {
                // Each grep -c prints one number, so "0\n0\n" means no rule with the mark and no
                // route in table 100. A complaint from ip about an absent table goes through the
                // same pipe, holds no "via" and is not counted.
                return Sh("ip rule show | grep -c 0x1234; ip route show table 100 2>&1 | grep -c via");
              };
              (void)Sh(leftovers);
              if (auto st = DisableSplitTunnel(); !st) return "without the table: " + st.error().Message();
              if (left() != "0\n0\n") return "left without the table: " + left();
              // The version-1 table loads without a cgroup hierarchy.
              if (!nftLoad(buildSplitRules(false, ""))) return "load the table";
              // Only the table exists this time. Rules and a route that are not there must not be
              // reported as errors.
              if (auto st = DisableSplitTunnel(); !st) return "table only: " + st.error().Message();
              if (!Sh("nft list tables").empty()) return "table left: " + Sh("nft list tables");
              (void)Sh(leftovers);
              // The rules and the route are back but nft now fails, which puts the failure in one
              // step while the others still have work to do.
              SetProgramPathForTesting("nft", Script("nft", "echo 'Error: Operation not permitted' >&2; exit 1"));
              auto st = DisableSplitTunnel();
              SetProgramPathForTesting("nft", "");
              if (st || !st.error().Message().starts_with("split tunnel cleanup errors: nft delete table: ")) {
                return "failing nft: " + (st ? std::string("no error") : st.error().Message());
              }
              // Zero for both shows that the ip steps ran although the nft step had failed.
              if (left() != "0\n0\n") return "left after a failed step: " + left();
              // Nothing of it here: nothing to do and nothing to report.
              return DisableSplitTunnel() ? "" : "nothing there";
            }),
            "");
}

// nft's texts are parsed ("No such file or directory" means nothing to
// remove), so it runs in the C locale whatever the user's is. The stand-in
// answers in German unless it is asked in C.
TEST_F(HostTest, ToolsWhoseTextIsParsedRunInTheCLocale) {
  SetProgramPathForTesting("nft",
                           Script("nft",
                                  "if [ \"$LC_ALL\" = C ] && [ -z \"$LANGUAGE\" ]; then\n"
                                  "  echo 'Error: Could not process rule: No such file or directory' >&2\n"
                                  "else\n"
                                  "  echo 'Error: Regel konnte nicht verarbeitet werden: Datei oder Verzeichnis nicht "
                                  "gefunden' >&2\n"
                                  "fi\nexit 1"));
  struct Env {
    const char* name;
    const char* value;
  };
  // The variables are set in the test's own process because the programs it starts inherit them.
  // LANGUAGE is among them because gettext prefers it to LC_ALL for choosing translations, unless
  // the locale is C.
  for (const Env& e : {Env{"LC_ALL", "de_DE.UTF-8"}, Env{"LANGUAGE", "de"}, Env{"LANG", "de_DE.UTF-8"}}) {
    ::setenv(e.name, e.value, 1);
  }
  auto st = DisableKillSwitch();
  for (const char* n : {"LC_ALL", "LANGUAGE", "LANG"}) ::unsetenv(n);
  // gtest evaluates the streamed text only when the check fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(st) << "an absent table counts as removed: " << st.error().Message();
}

TEST_F(HostTest, StopReportsAnInterfaceThatOutlivesDown) {
  // wg-quick down that "succeeds" and leaves the interface behind.
  SetProgramPathForTesting("wg-quick", Script("wg-quick", "exit 0"));
  const std::string ip_no_delete =
      Script("ip", "[ \"$1 $2\" = 'link delete' ] && { echo 'RTNETLINK answers: busy' >&2; exit 2; }\nexec ip \"$@\"");
  // The interface goes away while the delete runs, and the delete fails.
  const std::string ip_gone_meanwhile =
      Script("ip-gone",
             "[ \"$1 $2\" = 'link delete' ] && { ip \"$@\"; echo 'Cannot find device' >&2; exit 1; }\n"
             "exec ip \"$@\"");
  struct Case {
    std::string ip;    // "" for the real one
    const char* want;  // "" for no error
  };
  // With the real ip the forced delete works, yet Stop still reports an error, since wg-quick's
  // own clean-up did not do its job. When the delete fails, what counts is whether the interface
  // is still there: present gives the "still present" error, gone gives no error even though ip
  // exited with 1.
  const Case cases[] = {
      {"",
       "wg-quick down: wg-quick down left veltravpn0 up; force-removed the interface directly (kill-switch routes "
       "from PostDown may be stale)"},
      {ip_no_delete, "wg-quick down: veltravpn0 still present after a forced delete: exit status 2"},
      {ip_gone_meanwhile, ""},
  };
  for (const auto& c : cases) {
    SetProgramPathForTesting("ip", c.ip);
    EXPECT_EQ(
        InPrivateNetns([&]() -> std::string {
          // A veth with the tunnel's name takes the place of the WireGuard interface, as existence
          // is looked up by name. Successful ip commands print nothing, so output here means the
          // set-up failed. Deleting this end removes its peer too.
          if (!Sh("ip link add veltravpn0 type veth peer name vt-peer0").empty()) return "veth";
          // State and public status are written before the Manager exists, so it finds a tunnel
          // that it did not start itself.
          if (!saveState(connectionState{.config_path = (dir_ / "veltravpn0.conf").string(), .connection_id = "c"})) {
            return "state";
          }
          UpdatePublicStatus([](PublicStatus& s) { s.interface = "veltravpn0"; });
          Manager m;
          auto st = m.Stop();
          const std::string got = st ? "" : st.error().Message();
          if (got != c.want) return got.empty() ? "no error" : got;
          const bool survived = c.ip == ip_no_delete;
          if (tunnelInterfaceExists() != survived) return "interface state";
          if (survived) {
            // Still up: still recorded, and a second stop finds it again.
            if (!st.error().Is(kErrStillUp)) return "not reported as still up";
            if (!fs::exists(dir_ / "state.json")) return "state dropped over a live interface";
            if (ReadPublicStatus()->interface != "veltravpn0") return "status dropped over a live interface";
            // A fresh Manager has no memory of the first stop, so it can find the tunnel only
            // through the saved state and the live interface. It must fail with the same message.
            auto again = Manager().Stop();
            if (again || again.error().Message() != c.want)
              return "second stop: " + (again ? "ok" : again.error().Message());
            (void)Sh("ip link delete veltravpn0");
          }
          if (!survived && (m.IsRunning() || fs::exists(dir_ / "state.json"))) return "state left";
          if (!survived && !ReadPublicStatus()->interface.empty()) return "status still names the interface";
          return "";
        }),
        "")
        << c.ip;
  }
}

// What a killed tunnel left: wg-quick's tables mark its table 51821 (a
// tunnel of the user's, wg0, had 51820 first). With the interface gone, the
// rules of 51821 and the suppress rule beside each go in both families, and
// the resolvconf entry with them; wg0's pair, wg0's table and a suppress rule
// of the user's stay, and nothing at all goes while the interface exists.
TEST_F(HostTest, WgQuickLeftoversGoOnlyForTheTunnelsTable) {
  const fs::path calls = tmp_.path() / "resolvconf.calls";
  SetProgramPathForTesting("resolvconf", Script("resolvconf", "echo \"$*\" >> " + calls.string()));
  const std::string tables =
      "add table ip wg-quick-veltravpn0\n"
      "add chain ip wg-quick-veltravpn0 postmangle { type filter hook postrouting priority -150; }\n"
      "add rule ip wg-quick-veltravpn0 postmangle meta l4proto udp mark 51821 ct mark set mark\n"
      "add table ip6 wg-quick-veltravpn0\n"
      "add chain ip6 wg-quick-veltravpn0 postmangle { type filter hook postrouting priority -150; }\n"
      "add rule ip6 wg-quick-veltravpn0 postmangle meta l4proto udp mark 51821 ct mark set mark\n";
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              const std::string rules = "ip -4 rule; ip -6 rule";
              const std::string wg0 =
                  "add table ip wg-quick-wg0\n"
                  "add chain ip wg-quick-wg0 postmangle { type filter hook postrouting priority -150; }\n"
                  "add rule ip wg-quick-wg0 postmangle meta l4proto udp mark 51820 ct mark set mark\n";
              // A rule added without pref lands one below the lowest rule after rule 0. With the
              // user's own suppress rule at 100, wg0's pair gets 99 and 98, and the tunnel's pair
              // added further down gets 97 and 96. The suppress rules read the same, so only their
              // place beside a table's rule tells whose they are.
              for (const char* f : {"-4", "-6"}) {
                Sh(std::string("ip ") + f + " rule add pref 100 table main suppress_prefixlength 0; ip " + f +
                   " rule add not fwmark 51820 table 51820; ip " + f + " rule add table main suppress_prefixlength 0");
              }
              Sh("nft -f - <<'EOF'\n" + wg0 + "EOF");
              // Taken after the user's rules and wg0's table are in and before the tunnel's are
              // added, so this is exactly what must remain after the clean-up.
              const std::string before = Sh(rules);
              const std::string before_tables = Sh("nft list tables");
              for (const char* f : {"-4", "-6"}) {
                Sh(std::string("ip ") + f + " rule add not fwmark 51821 table 51821; ip " + f +
                   " rule add table main suppress_prefixlength 0");
              }
              Sh("nft -f - <<'EOF'\n" + tables + "EOF");
              const std::string crashed = Sh(rules);
              // Without this check, a set-up that silently failed would let the later comparisons
              // pass with nothing to clean.
              if (crashed.find("lookup 51821") == std::string::npos) return "set-up: " + crashed;

              Sh("ip link add veltravpn0 type veth peer name vt-peer0");
              CleanupWgQuickLeftovers();
              // While the interface exists the clean-up must be a complete no-op: the rules are
              // compared as whole text, and resolvconf must not have run.
              if (Sh(rules) != crashed) return "rules changed under a live interface:\n" + Sh(rules);
              if (fs::exists(calls)) return "resolvconf run under a live interface";
              Sh("ip link delete veltravpn0");

              CleanupWgQuickLeftovers();
              if (Sh(rules) != before) return "rules:\n" + Sh(rules) + "want:\n" + before;
              if (Sh("nft list tables") != before_tables) return "tables: " + Sh("nft list tables");
              const std::string called = ReadFile(calls);
              // What may stand between -d and the interface name is left open. The first newline
              // must also be the last character, which shows a single run over both clean-ups.
              if (!called.starts_with("-d ") || !called.ends_with("veltravpn0 -f\n") ||
                  called.find('\n') != called.size() - 1) {
                return "resolvconf: " + called;
              }

              // A tunnel whose configuration named no DNS server had no
              // entry to remove.
              fs::create_directories(dir_);
              std::ofstream(dir_ / "veltravpn0.conf") << "[Interface]\nAddress = 10.66.0.2/32\n";
              Sh("nft -f - <<'EOF'\n" + tables + "EOF");
              CleanupWgQuickLeftovers();
              if (ReadFile(calls) != called) return "resolvconf without DNS: " + ReadFile(calls);
              return Sh("nft list tables") == before_tables ? "" : "tables: " + Sh("nft list tables");
            }),
            "");
}

TEST_F(HostTest, StartRefusesAnUnsafeWgQuickAndLeavesNoConfig) {
  auto real = core::LookPath("wg-quick");
  ASSERT_TRUE(real);
  const fs::path copy = tmp_.path() / "wg-quick";
  // A copy is made because the mode is about to be changed, and that must not touch the system's
  // own wg-quick.
  fs::copy_file(*real, copy);
  chmod(copy.c_str(), 0777);
  SetProgramPathForTesting("wg-quick", copy.string());
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              Manager m;
              auto st = m.Start("[Interface]\nPrivateKey = secret\n", "conn-1");
              if (st) return "started";
              if (st.error().Message() != "wg-quick validation: wg-quick at " + copy.string() +
                                              " is world-writable (mode 777) — refusing to execute") {
                return st.error().Message();
              }
              // The configuration carries the private key, so a refused start must not leave it on
              // disk, nor a state file that describes a tunnel which never came up.
              if (fs::exists(dir_ / "veltravpn0.conf") || fs::exists(dir_ / "state.json")) return "files left";
              return m.IsRunning() ? "running" : "";
            }),
            "");
}

TEST_F(HostTest, FailedBringUpLeavesNoConfig) {
  struct Case {
    const char* body;
    const char* want;
  };
  // The two bodies cover both ways a program can end: with an exit status, and by a signal, as
  // "kill -9 $$" makes the shell kill itself. Each has its own wording in the error.
  for (const Case c :
       {Case{"exit 1", "wg-quick up: exit status 1"}, Case{"kill -9 $$", "wg-quick up: signal: killed"}}) {
    SetProgramPathForTesting("wg-quick", Script("wg-quick", c.body));
    EXPECT_EQ(InPrivateNetns([&]() -> std::string {
                Manager m;
                auto st = m.Start("[Interface]\nPrivateKey = k\n", "conn");
                if (st) return "started";
                if (st.error().Message() != c.want) return st.error().Message();
                if (fs::exists(dir_ / "veltravpn0.conf") || fs::exists(dir_ / "state.json")) return "files left";
                return m.IsRunning() ? "running" : "";
              }),
              "")
        << c.body;
  }
}

TEST_F(HostTest, HungWgQuickIsKilledWithItsChildren) {
  const fs::path bg = tmp_.path() / "bg.pid";
  // The script leaves one sleep in the background, records its process id and then hangs in a
  // second sleep. Killing only the shell would leave the background one running for ten minutes.
  SetProgramPathForTesting("wg-quick", Script("wg-quick", "sleep 600 &\necho $! > " + bg.string() + "\nsleep 600"));
  // Short enough to keep the test quick; the same value comes back in the expected text as
  // "300ms".
  SetWgQuickTimeoutForTesting(std::chrono::milliseconds(300));
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              Manager m;
              auto st = m.Start("[Interface]\nPrivateKey = k\n", "conn");
              if (st) return "started";
              if (st.error().Message() != "wg-quick up: timed out after 300ms") return st.error().Message();
              if (fs::exists(dir_ / "veltravpn0.conf")) return "config left";
              if (m.IsRunning()) return "running";
              return "";
            }),
            "");
  // The background child of the hung script went with its group.
  const std::string pid = ReadFile(bg);
  ASSERT_FALSE(pid.empty());
  // The process is either gone, so there is nothing to read, or a zombie waiting to be reaped. In
  // the stat line the state follows the name in parentheses, as in "1234 (sleep) Z 1", so ") Z "
  // finds it. The id is trimmed because echo ended it with a newline.
  const std::string stat = ReadFile("/proc/" + std::string(core::TrimSpace(pid)) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

TEST_F(HostTest, LanBlockListsTheOnLinkNetworks) {
  EXPECT_EQ(InPrivateNetns([&]() -> std::string {
              Sh("ip link add vt-lan0 type veth peer name vt-lan1; ip link set vt-lan0 up; ip link set vt-lan1 up;"
                 "ip addr add 192.168.1.23/24 dev vt-lan0; ip addr add 169.254.3.3/16 dev vt-lan0;"
                 "ip link add vt-down0 type veth peer name vt-down1; ip addr add 10.5.0.1/16 dev vt-down0;"
                 "ip addr add 172.16.9.9/32 dev vt-lan1");
              auto subnets = onLinkSubnets();
              if (subnets != std::vector<std::string>{"192.168.1.0/24"}) {
                std::string got;
                for (const auto& s : subnets) got += s + " ";
                return "subnets: " + got;
              }
              return "";
            }),
            "");
}

// A host that routes for others (containers, a LAN) carries their name
// queries; the DNS table stops only the host's own queries that would leave
// outside the tunnel. Three namespaces: a client, this host routing for it,
// and an upstream holding the resolver's address and counting what reaches
// it.
TEST_F(HostTest, DNSTableLeavesForwardedQueriesAlone) {
  // Named namespaces are visible to the whole machine, so the process id keeps two runs at the
  // same time from colliding.
  const std::string tag = std::to_string(::getpid());
  const std::string r = "vlt-fw-r" + tag, c = "vlt-fw-c" + tag, u = "vlt-fw-u" + tag;
  struct Netns {
    std::vector<std::string> names;
    // Declared before the set-up runs, so the namespaces are deleted even when an ASSERT leaves
    // the test early. Deleting one that was never created just fails, and that result is ignored.
    ~Netns() {
      for (const auto& n : names) (void)core::Run({"ip", "netns", "del", n});
    }
  } cleanup{{r, c, u}};
  const std::string setup = "set -e; for n in " + r + " " + c + " " + u +
                            "; do ip netns add $n; ip -n $n link set lo up; done\n"
                            "ip -n " +
                            r + " link add vfr-c type veth peer name vfc netns " + c +
                            "\n"
                            "ip -n " +
                            r + " link add vfr-u type veth peer name vfu netns " + u +
                            "\n"
                            "ip -n " +
                            c + " addr add 10.31.1.2/24 dev vfc; ip -n " + c +
                            " link set vfc up\n"
                            "ip -n " +
                            c +
                            " route add default via 10.31.1.1\n"
                            "ip -n " +
                            r + " addr add 10.31.1.1/24 dev vfr-c; ip -n " + r +
                            " link set vfr-c up\n"
                            "ip -n " +
                            r + " addr add 10.31.2.1/24 dev vfr-u; ip -n " + r +
                            " link set vfr-u up\n"
                            "ip -n " +
                            r +
                            " route add 10.77.0.53/32 via 10.31.2.2\n"
                            "ip netns exec " +
                            r +
                            " sysctl -qw net.ipv4.ip_forward=1\n"
                            "ip -n " +
                            u + " addr add 10.31.2.2/24 dev vfu; ip -n " + u +
                            " link set vfu up\n"
                            "ip -n " +
                            u +
                            " addr add 10.77.0.53/32 dev lo\n"
                            "ip -n " +
                            u +
                            " route add 10.31.1.0/24 via 10.31.2.1\n"
                            "ip netns exec " +
                            u +
                            " nft add table inet vlt_count\n"
                            "ip netns exec " +
                            u +
                            " nft 'add chain inet vlt_count in { type filter hook input priority 0; }'\n"
                            "ip netns exec " +
                            u + " nft add rule inet vlt_count in udp dport 53 counter\n";
  ASSERT_EQ(Sh(setup), "");
  auto arrived = [&] {
    const std::string list = Sh("ip netns exec " + u + " nft list chain inet vlt_count in");
    // From "packets 1 bytes 30" it skips the eight characters of "packets " and stol stops at the
    // next space, giving 1. Without a counter in the listing the result is -1, which equals none
    // of the expected counts.
    const size_t at = list.find("packets ");
    return at == std::string::npos ? -1L : std::stol(list.substr(at + 8));
  };
  ASSERT_EQ(testutil::InNetns(r,
                              [] {
                                auto st = EnableDNSBlocking("10.77.0.53");
                                return st ? std::string() : st.error().Message();
                              }),
            "");

  // The client's query passes through.
  ASSERT_EQ(testutil::InNetns(c, [] { return testutil::sendUdp("10.77.0.53", 53) ? "" : "send"; }), "");
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return arrived() == 1; })) << arrived();

  // The host's own query to that resolver, leaving by the veth, does not.
  ASSERT_EQ(testutil::InNetns(r,
                              [] {
                                // The result is not checked, because a packet dropped in the
                                // output path can make the send itself fail.
                                testutil::sendUdp("10.77.0.53", 53);
                                return std::string();
                              }),
            "");
  // A second client query, sent after it, is what shows it was dropped:
  // packets on one path arrive in order.
  ASSERT_EQ(testutil::InNetns(c, [] { return testutil::sendUdp("10.77.0.53", 53) ? "" : "send"; }), "");
  // Waiting for at least 2 and then checking for exactly 2 catches a leak: the client's two
  // queries make 2, and the host's own would make it 3.
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return arrived() >= 2; }));
  EXPECT_EQ(arrived(), 2) << "the host's own query left outside the tunnel";
}

}  // namespace
}  // namespace veltra::tunnel

/*
 * Checks the stealth transport from its argument vector and server name rules up to starting,
 * stopping and finding a real child process. The first two are plain calls over tables of cases;
 * the rest use a fixture that needs root and puts shell scripts in place of wstunnel. Those
 * scripts leave files in a temporary directory, and the tests read them back to learn which
 * arguments and signals the child got. The child, its log descriptor and the overridden paths
 * belong to the whole process, so the fixture sets the paths before a test and resets everything
 * after it.
 */
#include "tunnel/stealth/stealth.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/files.h"
#include "testing/support/support.h"
#include "tunnel/binaries.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Both values pass through wstunnelArgs unchanged, so the same constants stand in the input and in
// the expected vector.
const std::string kSpec = "udp://127.0.0.1:51821:203.0.113.10:51820";
const std::string kURL = "wss://203.0.113.5:443";

// A name of blanks counts as no name, so the override option is left out; the certificate option
// stands in each accepted row, with or without a name.
TEST(WstunnelArgs, VerifyAlwaysAndOverrideSNIWithAName) {
  struct Case {
    std::string spec, url, sni;
    Args want;          // empty: an error
    std::string error;  // the error's text
  };
  const Case cases[] = {
      {kSpec, kURL, "", {"client", "--socket-so-mark", "51820", "--tls-verify-certificate", "-L", kSpec, kURL}, ""},
      {kSpec, kURL, "   ", {"client", "--socket-so-mark", "51820", "--tls-verify-certificate", "-L", kSpec, kURL}, ""},
      // Trimmed and lower-cased; the trailing dot is dropped only for the checks.
      {kSpec,
       kURL,
       "  Edge.Example.COM. ",
       {"client", "--socket-so-mark", "51820", "--tls-verify-certificate", "--tls-sni-override", "edge.example.com.",
        "-L", kSpec, kURL},
       ""},
      {" ", kURL, "", {}, "empty tunnel spec"},
      {kSpec, "\t", "", {}, "empty obfuscation URL"},
      {kSpec, kURL, "bad_name.example", {}, R"(stealth SNI "bad_name.example" contains '_')"},
  };
  for (const auto& c : cases) {
    auto got = wstunnelArgs(c.spec, c.url, c.sni);
    // An empty vector can mark an error row because an accepted one has at least "client" in it.
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.sni;
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(StealthSNI, RefusesWhatIsNotAHostName) {
  const std::string label63(63, 'a');
  // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253, the longest name accepted. One more "b" makes the last
  // label 62, still a valid label, so only the total length can refuse that row.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string name;
    std::string error;  // "" accepted
  };
  // The order of the checks shows in the messages: "." loses its dot and fails as empty, and
  // "2001:db8::1", which has no dot either, is reported as an address because that check comes
  // before the one for a single label.
  const Case cases[] = {
      {"edge.example.com", ""},
      {"edge.example.com.", ""},
      {label63 + ".example", ""},
      {name253, ""},
      {"", "invalid stealth SNI length"},
      {".", "invalid stealth SNI length"},
      {name253 + "b", "invalid stealth SNI length"},
      {"203.0.113.5", R"(stealth SNI "203.0.113.5" is an address, not a name)"},
      {"2001:db8::1", R"(stealth SNI "2001:db8::1" is an address, not a name)"},
      {"localhost", R"(stealth SNI "localhost" is a single label)"},
      {"a..example", R"(stealth SNI "a..example" has an invalid label)"},
      {std::string(64, 'a') + ".example", "stealth SNI \"" + std::string(64, 'a') + ".example\" has an invalid label"},
      {"-edge.example", R"(stealth SNI "-edge.example" has a hyphen at a label edge)"},
      {"edge-.example", R"(stealth SNI "edge-.example" has a hyphen at a label edge)"},
      {"edge.exa_mple", R"(stealth SNI "edge.exa_mple" contains '_')"},
      // The first failing label decides; a non-ASCII letter is one character.
      {"b\xc3\xa4r.-x", "stealth SNI \"b\xc3\xa4r.-x\" contains '\xc3\xa4'"},
      {"a'b.example", R"(stealth SNI "a'b.example" contains '\'')"},
      {"a\x01.example", R"(stealth SNI "a\x01.example" contains '\x01')"},
  };
  for (const auto& c : cases) {
    auto st = checkStealthSNI(c.name);
    // An accepted name has no error to read, so it is mapped to the empty text that marks
    // acceptance in the table.
    EXPECT_EQ(st ? "" : st.error().Message(), c.error) << c.name;
  }
}

// Stand-in wstunnel programs, root's and 0755 like an installed one. Each
// records its arguments (one a line) and what happened to it in `events`.
class StealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stubs must belong to root to pass the ownership check of the lookup, and files created
    // here do so only when the tests run as root.
    VELTRA_REQUIRE_ROOT();
    SetRuntimeDirForTesting((tmp_.path() / "run").string());
    // Pointing at a file that does not exist makes the lookup go on to the program path each test
    // sets; otherwise an installed wstunnel could be started instead of the stub.
    SetBundledWstunnelPathForTesting((tmp_.path() / "no-bundled-copy").string());
  }
  void TearDown() override {
    // The child is stopped before the paths are reset and before tmp_ is destroyed, since it still
    // writes its record there.
    StopWstunnel();
    SetWstunnelLogWriter(-1);
    SetBundledWstunnelPathForTesting("");
    SetProgramPathForTesting("wstunnel", "");
    SetRuntimeDirForTesting("");
  }

  // `behaviour` runs after the arguments are recorded.
  std::string Stub(const std::string& name, const std::string& behaviour) {
    const fs::path p = tmp_.path() / name;
    // The redirection truncates "args" on each start, so the file holds the latest command line
    // only. printf writes each argument literally, also one that begins with a dash.
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << Path("args") << "\n"
                     << behaviour << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  // Runs until SIGTERM, which it records.
  std::string Serving() {
    // The trap is set before "ready" is written, so a script that has reported ready will also
    // record SIGTERM. The loop sleeps in short steps because a shell runs its trap only after the
    // current command ends. Events are appended, which keeps their order across several children.
    return Stub("wstunnel", "trap 'echo term >> " + Path("events") +
                                "; exit 0' TERM\necho 'listening on 127.0.0.1:51821'\necho ready >> " + Path("events") +
                                "\nwhile :; do sleep 0.05; done");
  }
  std::string Path(const std::string& f) const { return (tmp_.path() / f).string(); }
  std::string Read(const std::string& f) const {
    auto r = core::ReadFileNoFollow(Path(f));
    // A file that cannot be read counts as empty, so a test can poll for one that the child has
    // not written yet.
    return r ? *r : "";
  }

  testing::TempDir tmp_;
};

TEST_F(StealthTest, StartsOneChildWithTheFullCommandLineAndStopsIt) {
  const std::string exe = Serving();
  SetProgramPathForTesting("wstunnel", exe);
  auto log = OpenWstunnelLog();
  ASSERT_TRUE(log) << log.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(WstunnelLogPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  log = core::Fd();  // the owner closing its copy does not cut the child's output off

  // No scheme: wss:// is put in front.
  auto local = StartWstunnel("203.0.113.5:443", "203.0.113.10:51820", "Edge.Example.com");
  ASSERT_TRUE(local) << local.error().Message();
  EXPECT_EQ(*local, "127.0.0.1:51821");
  EXPECT_EQ(Read("args"),
            "client\n--socket-so-mark\n51820\n--tls-verify-certificate\n--tls-sni-override\nedge.example.com\n-L\n"
            "udp://127.0.0.1:51821:203.0.113.10:51820\nwss://203.0.113.5:443\n");
  // The script's output arrives on its own schedule, so the log is polled before its exact text is
  // compared.
  EXPECT_TRUE(testing::WaitUntil([&] { return !Read("run/wstunnel.log").empty(); }));
  EXPECT_EQ(Read("run/wstunnel.log"), "listening on 127.0.0.1:51821\n");

  // A second start replaces the first child; an IPv6 server stands without
  // brackets in the tunnel spec, an IPv6 stealth host with them in the URL.
  ASSERT_TRUE(StartWstunnel("wss://[2001:db8::5]:8443", "[2001:db8::10]:51820", ""));
  // The order is the point: the first child recorded its SIGTERM before the second reported ready,
  // so the two did not compete for the same local port.
  EXPECT_EQ(Read("events"), "ready\nterm\nready\n");
  EXPECT_EQ(Read("args"),
            "client\n--socket-so-mark\n51820\n--tls-verify-certificate\n-L\nudp://127.0.0.1:51821:2001:db8::10:51820\n"
            "wss://[2001:db8::5]:8443\n");
  StopWstunnel();
  // Read without polling, because StopWstunnel returns only after the child has handled the signal
  // and ended.
  EXPECT_EQ(Read("events"), "ready\nterm\nready\nterm\n");
  StopWstunnel();  // nothing left: a no-op
}

TEST_F(StealthTest, RefusedEndpointsStartNothing) {
  // A working stub is installed on purpose: if a refused endpoint got as far as a start, the
  // script would leave its "args" file behind.
  SetProgramPathForTesting("wstunnel", Serving());
  struct Case {
    std::string obf, server, error;
  };
  // Both endpoints need a literal address and a port from the numeric range, so 65536, "https" and
  // "443/ws" fail alike. An IPv6 host without brackets cannot be told from its port. A query after
  // the server's port is refused too, as it would otherwise become part of the tunnel spec.
  const Case cases[] = {
      {"ws://203.0.113.5:80", "203.0.113.10:51820",
       "stealth mode requires wss:// (TLS); plaintext ws:// is not allowed"},
      {"wss://edge.example.com:443", "203.0.113.10:51820",
       R"(invalid obfuscation host (not an IP): "edge.example.com")"},
      {"wss://2001:db8::5:443", "203.0.113.10:51820",
       R"(invalid obfuscation endpoint "wss://2001:db8::5:443": address 2001:db8::5:443: too many colons in address)"},
      {"203.0.113.5:65536", "203.0.113.10:51820", R"(invalid obfuscation port: "65536")"},
      {"203.0.113.5:https", "203.0.113.10:51820", R"(invalid obfuscation port: "https")"},
      {"203.0.113.5:443/ws", "203.0.113.10:51820", R"(invalid obfuscation port: "443/ws")"},
      {"203.0.113.5", "203.0.113.10:51820",
       R"(invalid obfuscation endpoint "203.0.113.5": address 203.0.113.5: missing port in address)"},
      // What reaches wstunnel's -L option from the answer is an address and a number.
      {"203.0.113.5:443", "203.0.113.10", "parse server endpoint: address 203.0.113.10: missing port in address"},
      {"203.0.113.5:443", "wg.example.com:51820", R"(invalid server endpoint host (not an IP): "wg.example.com")"},
      {"203.0.113.5:443", "203.0.113.10:51820?x=1", R"(invalid server endpoint port: "51820?x=1")"},
  };
  for (const auto& c : cases) {
    auto got = StartWstunnel(c.obf, c.server, "");
    ASSERT_FALSE(got) << c.obf;
    EXPECT_EQ(got.error().Message(), c.error);
  }
  EXPECT_FALSE(fs::exists(Path("args")));
}

TEST_F(StealthTest, AChildThatEndsAtOnceFailsTheStart) {
  // The stub passes the lookup and does run, so the error comes from noticing its early exit. The
  // message names the URL with the added scheme, not the endpoint as it was passed in.
  SetProgramPathForTesting("wstunnel", Stub("wstunnel", "echo 'connection refused' >&2; exit 1"));
  auto got = StartWstunnel("203.0.113.5:443", "203.0.113.10:51820", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "wstunnel exited immediately (check that wss://203.0.113.5:443 is reachable)");
  StopWstunnel();  // finds it done at once
}

TEST_F(StealthTest, AChildThatIgnoresSIGTERMIsKilledAfterTheGrace) {
  // The trap records the signal but does not exit, so the loop goes on and only SIGKILL can end
  // the script.
  SetProgramPathForTesting("wstunnel", Stub("wstunnel", "trap 'echo term >> " + Path("events") + "' TERM\necho $$ > " +
                                                            Path("pid") + "\nwhile :; do sleep 0.05; done"));
  ASSERT_TRUE(StartWstunnel("203.0.113.5:443", "203.0.113.10:51820", ""));
  const pid_t pid = std::stoi(Read("pid"));
  const auto t0 = std::chrono::steady_clock::now();
  StopWstunnel();
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(Read("events"), "term\n");
  // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
  // waited for would still exist, so this also needs the stop to have reaped it.
  EXPECT_NE(::kill(pid, 0), 0) << "still running after the stop";
}

TEST_F(StealthTest, TheChildGetsSIGTERMWhenItsParentDies) {
  SetProgramPathForTesting("wstunnel", Serving());
  // A parent that starts the transport and dies without stopping it.
  const pid_t parent = ::fork();
  // The forked copy leaves through _exit, so neither TearDown nor a destructor runs in it; a
  // StopWstunnel there would send the very SIGTERM the test waits for. Its exit status carries the
  // result of the start back to the test.
  if (parent == 0) {
    const bool ok = StartWstunnel("203.0.113.5:443", "203.0.113.10:51820", "").has_value();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The transport is a grandchild that this process cannot wait for, so its events file is polled
  // instead.
  EXPECT_TRUE(testing::WaitUntil([&] { return Read("events") == "ready\nterm\n"; })) << Read("events");
}

TEST_F(StealthTest, FindsTheBundledCopyFirstAndChecksIt) {
  const std::string on_path = Serving();
  const fs::path bundled = tmp_.path() / "bundled";
  // Two copies under different paths, so the path returned tells which one was found.
  fs::copy_file(on_path, bundled);
  struct Case {
    const char* name;
    bool bundled_present;
    bool path_present;
    uid_t owner;
    mode_t mode;
    std::string want;  // the path found, or the error
  };
  const std::string b = bundled.string();
  // A bundled copy that exists but fails a check ends the lookup with an error, although a good
  // program is on PATH in the same row. In mode 0757 the last digit, 7 = 4 + 2 + 1, includes write
  // access for others.
  const Case cases[] = {
      {"bundled", true, true, 0, 0755, b},
      {"user's bundled copy", true, true, 1000, 0755, b + " is not owned by root (uid=1000) — refusing to execute"},
      {"world-writable bundled copy", true, true, 0, 0757, b + " is world-writable — refusing to execute"},
      {"PATH", false, true, 0, 0755, on_path},
      {"none", false, false, 0, 0755,
       "wstunnel binary not found: expected the bundled copy at " + b +
           "-absent (reinstall the veltra-vpn package) or wstunnel on PATH (https://github.com/erebe/wstunnel)"},
  };
  for (const auto& c : cases) {
    SetBundledWstunnelPathForTesting(c.bundled_present ? b : b + "-absent");
    SetProgramPathForTesting("wstunnel", c.path_present ? on_path : Path("absent"));
    // The rows share one file, so each sets both owner and mode and inherits nothing from the row
    // before.
    ASSERT_EQ(::chown(b.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(b.c_str(), c.mode), 0);
    auto got = lookupWstunnel();
    EXPECT_EQ(got ? *got : got.error().Message(), c.want) << c.name;
  }

  // An unsafe copy on PATH is refused with the hint to reinstall.
  SetBundledWstunnelPathForTesting(b + "-absent");
  SetProgramPathForTesting("wstunnel", b);
  // The last row left the mode at 0755, so the owner is the only thing wrong with the file.
  ASSERT_EQ(::chown(b.c_str(), 1000, 0), 0);
  auto got = lookupWstunnel();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "wstunnel at " + b + " is not owned by root (uid=1000) — refusing to execute; " +
                                       "expected the bundled copy at " + b +
                                       "-absent (reinstall the veltra-vpn package)");
}

}  // namespace
}  // namespace veltra::tunnel

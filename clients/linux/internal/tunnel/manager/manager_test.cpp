/*
 * Checks the tunnel manager at two levels. The first tests feed literal text and numbers to the
 * pure helpers that format byte counts, parse wg output and handle key lines. The rest share a
 * fixture that points the runtime directory, the status file and the program paths into a
 * temporary directory, then exercise binary validation and the Manager itself. Those overrides
 * outlive a single test, so each one has to be put back before the next test runs. Real tunnels
 * are not brought up: a script that only exits with 0 takes the place of wg-quick.
 */
#include "tunnel/manager/manager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/console_testing.h"
#include "testing/support/support.h"
#include "tunnel/binaries.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

// The unit is chosen before rounding, so 1048575 is one byte short of a megabyte and prints as
// 1024.0 KB, not 1.0 MB. GB is the largest unit, which is why 5 << 40 prints as 5120.0 GB, and a
// negative count stays in plain bytes.
TEST(FormatBytes, UnitsAndRounding) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1610612736, "1.5 GB"},
      {-1, "-1 B"},
      {int64_t{5} << 40, "5120.0 GB"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(FormatBytes(n), want) << n;
}

// Each half of the transfer text stands alone: an unknown unit makes its own side 0 and leaves the
// other intact. 1.50 KiB is 1.5 * 1024 = 1536, and 0.5 TiB is 2 to the 39th, 549755813888.
TEST(WgShowParsing, TransferAndByteValues) {
  const std::pair<const char*, std::pair<int64_t, int64_t>> transfers[] = {
      {"1.50 KiB received, 2 MiB sent", {1536, 2097152}},
      {"12 B received", {12, 0}},
      {"3 KB received, 1 GiB sent", {0, 1073741824}},  // KB is not a unit wg prints
      {"0.5 TiB received, 7 b sent", {549755813888, 7}},
      {"1.5.0 KiB received, 1 KiB extra sent", {0, 0}},
      {"", {0, 0}},
  };
  for (const auto& [text, want] : transfers) EXPECT_EQ(parseTransfer(text), want) << text;
  // The fraction of a byte is cut off, not rounded, so 99.99 gives 99. Signs and exponents are not
  // accepted as numbers and give 0.
  EXPECT_EQ(parseByteValue("  99.99 B "), 99);
  EXPECT_EQ(parseByteValue("-3 KiB"), 0);
  EXPECT_EQ(parseByteValue("1e3 B"), 0);
}

// The text carries two transfer lines; the second one, 1 KiB and 2 KiB, must replace the 92 and
// 180 bytes of the first.
TEST(WgShowParsing, PeerLinesAreTakenLastOneWinning) {
  StatusInfo info;
  parseWgShow(
      "interface: veltravpn0\n  public key: AAAA=\n  private key: (hidden)\n  listening port: 40000\n\n"
      "peer: BBBB=\n  endpoint: 10.200.0.1:51820\n  allowed ips: 0.0.0.0/0\n"
      "  latest handshake: 3 seconds ago\n  transfer: 92 B received, 180 B sent\n"
      "  transfer: 1.00 KiB received, 2.00 KiB sent\n",
      info);
  EXPECT_EQ(info.Endpoint, "10.200.0.1:51820");
  EXPECT_EQ(info.HandshakeAgo, "3 seconds ago");
  EXPECT_EQ(info.RxBytes, 1024);
  EXPECT_EQ(info.TxBytes, 2048);
}

// Key names match in any case and with any spacing around the equals sign, and the line is
// rewritten as name, " = " and the marker with the name's own spelling kept. PrivateKeyFile and
// commented lines must pass through unchanged, and the missing final newline must not be added.
TEST(KeyRedaction, OnlyKeyValuesAreRemoved) {
  const std::string in =
      "[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.66.0.2/32\nprivatekey\t=x\n\n[Peer]\n"
      "PublicKey = cHVibGlj\nPresharedKey=cHNr\nPrivateKeyFile = /etc/key\nEndpoint = 10.200.0.1:51820\n"
      "# PrivateKey = not a key line\n# 2-hop: DE > NL > CH";
  EXPECT_EQ(redactKeys(in),
            "[Interface]\nPrivateKey = (removed)\nAddress = 10.66.0.2/32\nprivatekey = (removed)\n\n[Peer]\n"
            "PublicKey = cHVibGlj\nPresharedKey = (removed)\nPrivateKeyFile = /etc/key\n"
            "Endpoint = 10.200.0.1:51820\n# PrivateKey = not a key line\n# 2-hop: DE > NL > CH");
}

// A name that merely starts with PresharedKey, a commented line and a value of blanks alone all
// count as no key.
TEST(PresharedKey, OnlyAKeyLineWithAValue) {
  struct Case {
    const char* config;
    bool want;
  };
  const Case cases[] = {
      {"[Interface]\nPrivateKey = a\n[Peer]\nPublicKey = b\nPresharedKey = c\n", true},
      {"[Peer]\n  presharedkey=c  ", true},
      {"[Interface]\nPrivateKey = a\n[Peer]\nPublicKey = b\n", false},
      {"[Peer]\nPresharedKey =   \n", false},
      {"[Peer]\n# PresharedKey = c\nPresharedKeyFile = /k\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasPresharedKey(c.config), c.want) << c.config;
}

// A runtime directory, a status file and program paths of the test's own.
class ManagerTest : public ::testing::Test {
 protected:
  // The run directory is only named here, not created; Start makes it through ensureRuntimeDir.
  void SetUp() override {
    dir_ = (tmp_.path() / "run").string();
    SetRuntimeDirForTesting(dir_);
    SetPublicStatusPathForTesting((tmp_.path() / "status").string());
  }
  // Covers the four programs that several tests redirect. A test that overrides another name, such
  // as keyctl, has to reset it itself.
  void TearDown() override {
    for (const char* p : {"wg-quick", "wg", "ip", "nft"}) SetProgramPathForTesting(p, "");
    SetRuntimeDirForTesting("");
    SetPublicStatusPathForTesting("");
    SetEffectiveUidForTesting(std::nullopt);
  }
  // A copy of a real program in the temporary directory.
  std::string CopyOf(const std::string& name, mode_t mode) {
    auto src = core::LookPath(name);
    EXPECT_TRUE(src);
    const fs::path dst = tmp_.path() / name;
    fs::copy_file(*src, dst, fs::copy_options::overwrite_existing);
    // Set explicitly after the copy, so the tests get exactly the permission bits they ask for,
    // whatever the source file had.
    chmod(dst.c_str(), mode);
    return dst.string();
  }

  testing::TempDir tmp_;
  std::string dir_;
};

TEST_F(ManagerTest, UnsafeProgramsAreRefused) {
  VELTRA_REQUIRE_TOOL("wg-quick");
  // The last octal digit, 7, includes write permission for others, which is what the validation
  // must refuse.
  const std::string ww = CopyOf("wg-quick", 0757);
  SetProgramPathForTesting("wg-quick", ww);
  auto r = validateBinary("wg-quick");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "wg-quick at " + ww + " is world-writable (mode 757) — refusing to execute");

  // Not ours: another owner (as root) or, for anyone else, not root.
  const std::string foreign = CopyOf("wg-quick", 0755);
  // Root gives the copy away to uid 65534, while any other user already owns it under a non-zero
  // uid. Either way the expected message names the owner the file really has.
  uid_t owner = getuid();
  if (getuid() == 0) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    owner = 65534;
  }
  if (owner != 0) {
    SetProgramPathForTesting("wg-quick", foreign);
    r = validateBinary("wg-quick");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "wg-quick at " + foreign + " is not owned by root (uid=" + std::to_string(owner) +
                                       ") — refusing to execute");
    EXPECT_FALSE(ValidatePrivilegedBinaries());
  }

  EXPECT_EQ(validateBinary("veltra-no-such-program").error().Message(), "veltra-no-such-program not found in PATH");
  SetProgramPathForTesting("wg", (tmp_.path() / "gone").string());
  // rfind with position 0 is a prefix test, so whatever follows the fixed words is left open.
  EXPECT_EQ(validateBinary("wg").error().Message().rfind("wg not found in PATH", 0), 0u);
}

// Collects what the code writes to standard error.
TEST_F(ManagerTest, UnsafeOptionalHelpersOnlyWarn) {
  VELTRA_REQUIRE_TOOL("wg-quick");
  const std::string ww = CopyOf("wg-quick", 0757);
  // The rename keeps mode and owner, the two things the warnings report; the content of the file
  // plays no part in them.
  fs::rename(ww, tmp_.path() / "keyctl");
  const std::string keyctl = (tmp_.path() / "keyctl").string();
  SetProgramPathForTesting("keyctl", keyctl);
  SetProgramPathForTesting("wstunnel", (tmp_.path() / "absent").string());
  auto cap = std::make_shared<core::testing::TextSink>();
  auto old = core::SetErrSink(cap);
  auto st = ValidatePrivilegedBinaries();
  // Restored before the first expectation, so a failing check cannot leave the capture in place
  // for later tests.
  core::SetErrSink(old);
  SetProgramPathForTesting("keyctl", "");
  SetProgramPathForTesting("wstunnel", "");
  EXPECT_TRUE(st) << st.error().Message();
  std::string want = "warning: keyctl at " + keyctl + " is world-writable — related features will refuse to use it\n";
  // Without root the copy belongs to the test's user, so a second warning must directly follow the
  // first one.
  if (getuid() != 0) {
    want += "warning: keyctl at " + keyctl + " is not root-owned (uid=" + std::to_string(getuid()) +
            ") — related features will refuse to use it\n";
  }
  // Other helpers of the machine may add their own lines; ours are there,
  // and nothing names the missing one.
  EXPECT_NE(cap->Text().find(want), std::string::npos) << cap->Text();
  EXPECT_EQ(cap->Text().find("wstunnel"), std::string::npos) << cap->Text();
}

// The owner that counts is that of the link's target, not of the link. The result is still the
// link's path, not the resolved one.
TEST_F(ManagerTest, RootOwnedProgramBehindForeignLinkPasses) {
  VELTRA_REQUIRE_ROOT();
  const std::string real = CopyOf("wg-quick", 0755);
  const fs::path link = tmp_.path() / "wg-quick-link";
  fs::create_symlink(real, link);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  SetProgramPathForTesting("wg-quick", link.string());
  auto r = validateBinary("wg-quick");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, link.string());
}

// The record that names the tunnel also says whether it is post-quantum:
// between the tunnel's start and the session's own fields (the split
// tunnel and the DNS table come first), a reader must not see a classical
// tunnel where the configuration carries its pre-shared key.
TEST_F(ManagerTest, TheRecordNamesTheTunnelWithItsPostQuantumMark) {
  if (getuid() != 0) GTEST_SKIP() << "wg-quick is run only when root owns it";
  SetEffectiveUidForTesting(0);
  const fs::path ok = tmp_.path() / "ok";
  {
    // The temporary stream closes at the end of this statement. The script must not be open for
    // writing when it is started, or the exec fails with "text file busy".
    std::ofstream(ok) << "#!/bin/sh\nexit 0\n";
  }
  ::chmod(ok.c_str(), 0755);
  for (const char* p : {"wg-quick", "wg", "ip", "nft"}) SetProgramPathForTesting(p, ok.string());
  const std::string peer = "[Interface]\nPrivateKey = a\nAddress = 10.66.0.2/32\n[Peer]\nPublicKey = b\n";

  // The order matters: Stop clears the interface and the connection time in the record but not the
  // mark, so the second round also shows that Start overwrites the true left by the first.
  for (const auto& [config, want] : {std::pair{peer + "PresharedKey = c\n", true}, std::pair{peer, false}}) {
    Manager m;
    ASSERT_TRUE(m.Start(config, "conn-1"));
    auto record = ReadPublicStatus();
    ASSERT_TRUE(record) << record.error().Message();
    EXPECT_EQ(record->interface, "veltravpn0");
    EXPECT_EQ(record->pq, want) << config;
    ASSERT_TRUE(m.Stop());
  }
}

TEST_F(ManagerTest, IdleManagerReadsTheRecordedTunnel) {
  Manager m;
  // No state: Stop runs nothing (every program points nowhere, so a run
  // would be an error) and nothing is reported.
  for (const char* p : {"wg-quick", "wg", "ip", "nft"}) SetProgramPathForTesting(p, "/nonexistent/" + std::string(p));
  // With running_ false and no state file, Stop returns success before it reaches wg-quick.
  EXPECT_TRUE(m.Stop());
  EXPECT_FALSE(m.IsRunning());
  EXPECT_EQ(m.ConnectionID(), "");
  EXPECT_EQ(m.ParsedStatus().error().Message(), "tunnel not running");

  // The test's own pid belongs to a live process, so the record does not count as stale. The fresh
  // Manager holds no id in memory and takes conn-7 from the file.
  ASSERT_TRUE(saveState(connectionState{.config_path = dir_ + "/veltravpn0.conf",
                                        .connection_id = "conn-7",
                                        .interface = "veltravpn0",
                                        .pid = getpid()}));
  EXPECT_TRUE(m.IsRunning());
  EXPECT_EQ(m.ConnectionID(), "conn-7");

  // The child exits at once and waitpid reaps it, which leaves a pid without a process. Until it
  // is reaped, a zombie would still hold that pid.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  // The record is present and readable, so only the dead pid can make IsRunning answer false.
  ASSERT_TRUE(saveState(connectionState{.connection_id = "conn-8", .pid = dead}));
  EXPECT_FALSE(m.IsRunning());
}

}  // namespace
}  // namespace veltra::tunnel

/*
 * Tests the directory rule, the state record and the switch request against real files in a
 * temporary directory. The fixture points the process-wide directory override at a path under it,
 * so the code under test and the helpers Put and Get meet in the same files. Put plants content
 * the writers would not produce, and Get shows the raw bytes without the decoder. Staleness is
 * checked with real process ids.
 */
#include "tunnel/runtime_state/runtime_state.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

class RuntimeStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only named here, not created: neither "run" nor "veltra-vpn" exists yet, so the first write
    // has to make both.
    dir_ = (tmp_.path() / "run" / "veltra-vpn").string();
    SetRuntimeDirForTesting(dir_);
  }
  // The override is global to the process and would otherwise leak into later tests; an empty
  // string brings the normal rule back.
  void TearDown() override { SetRuntimeDirForTesting(""); }
  void Put(std::string_view name, std::string_view content) {
    fs::create_directories(dir_);
    std::ofstream(fs::path(dir_) / name, std::ios::binary) << content;
  }
  std::string Get(std::string_view name) {
    std::ifstream in(fs::path(dir_) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::TempDir tmp_;
  std::string dir_;
};

// A pid that certainly names no process: a child that has been reaped.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Reaping is essential: until then the exited child is a zombie, which still answers signal 0
  // and would count as alive.
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(RuntimeDir, RuleByUserAndEnvironment) {
  // User id 0 ignores the environment; for user 1000 a null or empty variable falls back to the
  // shared path.
  EXPECT_EQ(runtimeDirFor(0, "/run/user/1000"), "/var/run/veltra-vpn");
  EXPECT_EQ(runtimeDirFor(1000, "/run/user/1000"), "/run/user/1000/veltra-vpn");
  EXPECT_EQ(runtimeDirFor(1000, nullptr), "/var/run/veltra-vpn");
  EXPECT_EQ(runtimeDirFor(1000, ""), "/var/run/veltra-vpn");
}

TEST_F(RuntimeStateTest, StateRoundTripsWithKeysInOrder) {
  connectionState s{.config_path = dir_ + "/veltravpn0.conf",
                    .connection_id = "conn-42",
                    .interface = "veltravpn0",
                    .connected_at = core::SystemTime(std::chrono::seconds(1765830000) + std::chrono::milliseconds(250)),
                    .pid = 4242};
  ASSERT_TRUE(saveState(s));
  struct stat st {};
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((dir_ + "/state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The raw text is compared, because decoding alone would not reveal a changed key order or added
  // whitespace.
  const std::string text = Get("state.json");
  EXPECT_TRUE(text.starts_with("{\"config_path\":\"" + dir_ +
                               "/veltravpn0.conf\",\"connection_id\":\"conn-42\","
                               "\"interface\":\"veltravpn0\",\"connected_at\":\""))
      << text;
  EXPECT_NE(text.find(".25"), std::string::npos) << "fraction with trailing zeros dropped: " << text;
  EXPECT_TRUE(text.ends_with("\",\"pid\":4242}")) << text;

  auto back = loadState();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->connection_id, "conn-42");
  // Compares the full time point, so the 250 ms must survive the trip through text as well as the
  // seconds.
  EXPECT_EQ(back->connected_at, s.connected_at);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_EQ(LoadPersistedConnectionID(), "conn-42");

  ClearPersistedState();
  EXPECT_FALSE(fs::exists(dir_ + "/state.json"));
  EXPECT_FALSE(loadState());
  EXPECT_EQ(LoadPersistedConnectionID(), "");
}

TEST_F(RuntimeStateTest, LinkInTheParentPathIsResolved) {
  // Like "/var/run" -> "/run": the directory is made through the link.
  fs::create_directories(tmp_.path() / "real");
  fs::create_directory_symlink(tmp_.path() / "real", tmp_.path() / "var-run");
  SetRuntimeDirForTesting((tmp_.path() / "var-run" / "veltra-vpn").string());
  // The parent "var-run" resolves to "real", so the directory is created as "real/veltra-vpn".
  ASSERT_TRUE(saveState(connectionState{.connection_id = "through-link"}));
  EXPECT_TRUE(fs::exists(tmp_.path() / "real" / "veltra-vpn" / "state.json"));
  // Reading uses the unresolved path, so a link among the parents has to be accepted there, unlike
  // one in place of the file.
  EXPECT_EQ(LoadPersistedConnectionID(), "through-link");

  // The runtime directory itself must not be a link.
  fs::create_directories(tmp_.path() / "elsewhere");
  // "planted" is the last path component, which ensureRuntimeDir leaves unresolved, so directory
  // creation meets the link itself and has to fail.
  fs::create_directory_symlink(tmp_.path() / "elsewhere", tmp_.path() / "real" / "planted");
  SetRuntimeDirForTesting((tmp_.path() / "real" / "planted").string());
  EXPECT_FALSE(saveState(connectionState{.connection_id = "x"}));
  EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere" / "state.json"));
}

TEST_F(RuntimeStateTest, ZeroTimeIsWritten) {
  ASSERT_TRUE(saveState(connectionState{.connection_id = "c"}));
  EXPECT_NE(Get("state.json").find("\"connected_at\":\"0001-01-01T00:00:00Z\""), std::string::npos);
  auto back = loadState();
  ASSERT_TRUE(back);
  // The zero time in the file comes back as an absent value, not as a date in year 1.
  EXPECT_FALSE(back->connected_at);
}

TEST_F(RuntimeStateTest, DamagedStateCountsAsAbsent) {
  // Covers empty and cut-off text, valid JSON that is not an object, fields of the wrong type, an
  // unparsable time and text after the object.
  for (const char* bad : {"", "{", "not json", "[]", "null", "{\"connection_id\":7}", "{\"pid\":\"12\"}",
                          "{\"connected_at\":\"yesterday\"}", "{\"connection_id\":\"a\"} trailing"}) {
    SCOPED_TRACE(bad);
    Put("state.json", bad);
    EXPECT_FALSE(loadState());
    EXPECT_EQ(LoadPersistedConnectionID(), "");
    // A damaged record decodes to no state, and no state is not stale.
    EXPECT_FALSE(isStateStale(loadState()));
  }
  // A symbolic link in place of the file is not followed.
  Put("real.json", "{\"connection_id\":\"via-link\"}");
  fs::remove(fs::path(dir_) / "state.json");
  fs::create_symlink(fs::path(dir_) / "real.json", fs::path(dir_) / "state.json");
  // The link's target names a connection, so getting "via-link" here would mean the link had been
  // followed.
  EXPECT_EQ(LoadPersistedConnectionID(), "");
}

TEST_F(RuntimeStateTest, StaleStateMeansItsProcessIsGone) {
  EXPECT_FALSE(isStateStale(std::nullopt));
  EXPECT_FALSE(isStateStale(connectionState{.pid = 0}));
  EXPECT_FALSE(isStateStale(connectionState{.pid = getpid()}));
  EXPECT_TRUE(isStateStale(connectionState{.pid = DeadPid()}));
  // As a raw kill argument, -1 addresses every process the caller may signal, so the sign has to
  // be tested before the call.
  EXPECT_TRUE(isStateStale(connectionState{.pid = -1}));
  EXPECT_TRUE(isStateStale(connectionState{.pid = int64_t{1} << 40}));
}

TEST_F(RuntimeStateTest, SwitchRequestIsTakenOnceAndTrimmed) {
  EXPECT_EQ(TakeSwitchRequest(), "");
  ASSERT_TRUE(WriteSwitchRequest("de-fra-01"));
  ASSERT_TRUE(WriteSwitchRequest("se-sto-02"));
  // The second write replaces the first whole; requests do not queue up.
  EXPECT_EQ(Get("switch.request"), "se-sto-02");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/switch.request").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TakeSwitchRequest(), "se-sto-02");
  EXPECT_FALSE(fs::exists(dir_ + "/switch.request"));
  EXPECT_EQ(TakeSwitchRequest(), "");

  // Written by hand, since WriteSwitchRequest stores its argument as given and adds no whitespace
  // to trim.
  Put("switch.request", "  ch-zrh-03\n");
  EXPECT_EQ(TakeSwitchRequest(), "ch-zrh-03");
  EXPECT_FALSE(fs::exists(dir_ + "/switch.request"));

  ASSERT_TRUE(WriteSwitchRequest("x"));
  ClearSwitchRequest();
  EXPECT_EQ(TakeSwitchRequest(), "");
}

}  // namespace
}  // namespace veltra::tunnel

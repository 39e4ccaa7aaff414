/*
 * Exercises the status codec on literal JSON, and the read, update and clear calls on a file in a
 * temporary directory. The fixture redirects two process-wide settings, the file's path and the
 * effective uid, so both the root and the plain-user behaviour run without touching the machine's
 * own status file. The file tests act through the public calls and then look at the raw text, the
 * mode or the directory where a decoded record alone would hide omitted keys and stray
 * temporaries.
 */
#include "tunnel/public_status.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "testing/support/support.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

class PublicStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (tmp_.path() / "veltra-vpn.status").string();
    SetPublicStatusPathForTesting(path_);
    SetEffectiveUidForTesting(0);
  }
  // Both settings are global to the process, so they are undone here; otherwise the next test
  // would inherit this one's path and uid.
  void TearDown() override {
    SetPublicStatusPathForTesting("");
    SetEffectiveUidForTesting(std::nullopt);
  }
  std::string File() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the text is on disk when this
  // returns.
  void Put(std::string_view text) { std::ofstream(path_, std::ios::binary) << text; }
  bool LeftoverTemp() {
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      if (e.path().filename().string().starts_with(".status-")) return true;
    }
    return false;
  }

  testing::TempDir tmp_;
  std::string path_;
};

TEST(PublicStatusCodec, KeysOrderAndOmission) {
  EXPECT_EQ(encodePublicStatus({}),
            R"({"killswitch_active":false,"multi_hop":false,"pq":false,"connected_at":"0001-01-01T00:00:00Z"})");
  PublicStatus full{.killswitch_active = true,
                    .interface = "veltravpn0",
                    .server_id = "de-fra-01",
                    .city = "Frankfurt",
                    .multi_hop = true,
                    .pq = true,
                    .split_tunnel = true,
                    .connected_at = core::SystemTime(std::chrono::seconds(1765830000))};
  const std::string text = encodePublicStatus(full);
  // The prefix ends at the time's opening quote; the time itself is checked by the round trip
  // below.
  EXPECT_TRUE(text.starts_with(R"({"killswitch_active":true,"interface":"veltravpn0","server_id":"de-fra-01",)"
                               R"("city":"Frankfurt","multi_hop":true,"pq":true,"split_tunnel":true,"connected_at":")"))
      << text;
  auto back = decodePublicStatus(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, full);
}

TEST(PublicStatusCodec, ReadersIgnoreUnknownKeysAndRefuseDamage) {
  auto s = decodePublicStatus(R"({"interface":"veltravpn0","future_field":[1,2]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->interface, "veltravpn0");
  EXPECT_FALSE(s->killswitch_active);
  EXPECT_FALSE(s->connected_at);
  // In turn: no text, an unfinished object, the wrong top-level type, a string for a boolean, an
  // unparsable time, and a second value after a complete one.
  for (const char* bad : {"", "{", "[]", R"({"pq":"yes"})", R"({"connected_at":"soon"})", "{} {}"}) {
    EXPECT_FALSE(decodePublicStatus(bad)) << bad;
  }
}

// The update goes through a ".status-" temporary, the name the leftover
// checks look for; none stays.
TEST_F(PublicStatusTest, FirstUpdateWritesOnlyItsFieldsWithMode0644) {
  // The watch must stand before the update, or the creation is missed. Non-blocking, so the later
  // read returns at once even if no event came.
  core::Fd events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(events);
  ASSERT_GE(inotify_add_watch(events.get(), tmp_.path().c_str(), IN_CREATE), 0);
  // Under umask 077 a plain create with 0644 would end as 0600, so the mode check below shows that
  // the umask is overridden.
  const mode_t old_mask = umask(077);
  UpdatePublicStatus([](PublicStatus& s) { s.killswitch_active = true; });
  umask(old_mask);
  EXPECT_EQ(File(), R"({"killswitch_active":true,"multi_hop":false,"pq":false,"connected_at":"0001-01-01T00:00:00Z"})");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(LeftoverTemp());

  std::vector<std::string> created;
  alignas(inotify_event) char buf[4096];
  const ssize_t n = ::read(events.get(), buf, sizeof buf);
  // Each record is a fixed header plus `len` bytes of padded name, so the step varies. A failed
  // read gives -1 and the loop does not run.
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
    if (e->len > 0) created.emplace_back(e->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  // A rename is reported as a move, not a create, so writing the target directly would show here
  // under the wrong name.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].starts_with(".status-")) << created[0];
}

TEST_F(PublicStatusTest, UpdatesKeepOtherFieldsAcrossStartAndStop) {
  // The five microseconds catch a time format that drops fractions of a second.
  const auto started = core::SystemTime(std::chrono::seconds(1765830000) + std::chrono::microseconds(5));
  UpdatePublicStatus([](PublicStatus& s) { s.killswitch_active = true; });
  UpdatePublicStatus([&](PublicStatus& s) {
    s.interface = "veltravpn0";
    s.connected_at = started;
  });
  UpdatePublicStatus([](PublicStatus& s) {
    s.server_id = "de-fra-01";
    s.city = "Frankfurt";
    s.pq = true;
  });
  auto up = ReadPublicStatus();
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->interface, "veltravpn0");
  EXPECT_EQ(up->connected_at, started);

  UpdatePublicStatus([](PublicStatus& s) {  // the tunnel stops
    s.interface.clear();
    s.connected_at.reset();
  });
  auto down = ReadPublicStatus();
  ASSERT_TRUE(down);
  EXPECT_EQ(*down,
            (PublicStatus{.killswitch_active = true, .server_id = "de-fra-01", .city = "Frankfurt", .pq = true}));
  EXPECT_EQ(File().find("\"interface\""), std::string::npos);
  EXPECT_NE(File().find("\"connected_at\":\"0001-01-01T00:00:00Z\""), std::string::npos);
}

TEST_F(PublicStatusTest, DamagedFileFailsToReadAndIsReplacedWhole) {
  Put(R"({"server_id":"old","city":)");
  auto r = ReadPublicStatus();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Is(core::kErrNotExist));
  // The update starts from an empty record, so the old server_id must not come back.
  UpdatePublicStatus([](PublicStatus& s) { s.multi_hop = true; });
  EXPECT_EQ(File(), R"({"killswitch_active":false,"multi_hop":true,"pq":false,"connected_at":"0001-01-01T00:00:00Z"})");
}

TEST_F(PublicStatusTest, MissingFileIsNotExist) {
  auto r = ReadPublicStatus();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kErrNotExist)) << r.error().Message();
}

TEST_F(PublicStatusTest, WithoutRootNothingIsTouched) {
  Put(R"({"server_id":"kept"})");
  SetEffectiveUidForTesting(1000);
  bool called = false;
  UpdatePublicStatus([&](PublicStatus&) { called = true; });
  ClearPublicStatus();
  EXPECT_FALSE(called);
  EXPECT_EQ(File(), R"({"server_id":"kept"})");

  SetEffectiveUidForTesting(0);
  ClearPublicStatus();
  EXPECT_FALSE(fs::exists(path_));
  ClearPublicStatus();  // already gone: nothing to report
}

// Six threads append 20 letters each, 6 * 20 = 120. Without the lock two threads could read the
// same city and one append would be lost.
TEST_F(PublicStatusTest, ConcurrentUpdatesInOneProcessLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) UpdatePublicStatus([](PublicStatus& s) { s.city += "x"; });
    });
  }
  for (auto& th : threads) th.join();
  auto s = ReadPublicStatus();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->city.size(), 120u);
  EXPECT_FALSE(LeftoverTemp());
}

TEST_F(PublicStatusTest, FailedReplaceLeavesNoTemporaryFile) {
  // A directory where the file belongs: the rename fails.
  fs::create_directory(path_);
  // By the time the rename fails the temporary exists, so this covers its removal.
  EXPECT_FALSE(writePublicStatus(PublicStatus{.pq = true}));
  EXPECT_FALSE(LeftoverTemp());
  EXPECT_TRUE(fs::is_directory(path_));

  // A directory that does not exist: no temporary can be made.
  SetPublicStatusPathForTesting((tmp_.path() / "missing" / "status").string());
  EXPECT_FALSE(writePublicStatus(PublicStatus{}));
}

}  // namespace
}  // namespace veltra::tunnel

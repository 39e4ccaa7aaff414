#include "config/config.h"

#include <gtest/gtest.h>

#include "config/owner.h"
#include "config/test_support.h"
#include "testing/support/support.h"

namespace veltra::config {
namespace {

using testing::InChildAs;
using testing::Lstat;
using testing::Sandbox;
using testing::Slurp;
using testing::Spit;
namespace fs = std::filesystem;

TEST(ConfigPath, Rules) {
  struct {
    const char* name;
    uid_t uid;
    std::string db_home;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {"home from the database", 1000, "/home/a", {}, "/home/a/.config/veltra-vpn"},
      {"HOME wins over the database", 1000, "/home/a", {{"HOME", "/srv/a"}}, "/srv/a/.config/veltra-vpn"},
      {"empty HOME ignored", 1000, "/home/a", {{"HOME", ""}}, "/home/a/.config/veltra-vpn"},
      {"no home: runtime dir", 1000, "", {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/veltra-vpn"},
      {"no home, no runtime dir", 1000, "", {}, "/tmp/veltra-vpn-1000"},
      {"root without a home", 0, "", {}, "/root/.config/veltra-vpn"},
  };
  for (auto& c : cases) {
    privilege::FakeMachine m;
    m.euid = m.ruid = c.uid;
    m.env = c.env;
    m.users = {{"a", c.uid, c.uid, c.db_home}};
    auto h = m.MakeHost();
    EXPECT_EQ(ConfigPath(Owner(h), h), c.want) << c.name;
  }
}

TEST(ConfigPath, RootForAUserUsesTheirHomeNotHOME) {
  privilege::FakeMachine m;
  m.euid = m.ruid = 0;
  m.env = {{"SUDO_USER", "u"}, {"HOME", "/root"}};
  m.users = {{"root", 0, 0, "/root"}, {"u", 1001, 1001, "/home/u"}};
  auto h = m.MakeHost();
  OwnerInfo o = Owner(h);
  EXPECT_TRUE(o.Redirected);
  EXPECT_EQ(o.UID, "1001");
  EXPECT_EQ(ConfigPath(o, h), "/home/u/.config/veltra-vpn");
  EXPECT_TRUE(OwnedByUs(1001, o, h));
  EXPECT_TRUE(OwnedByUs(0, o, h));
  EXPECT_FALSE(OwnedByUs(1002, o, h));
}

class ConfigFile : public ::testing::Test {
 protected:
  veltra::testing::TempDir tmp;
  Sandbox box{tmp.path()};
  privilege::ScopedHost host{box.machine.MakeHost()};
  fs::path File() const { return box.Dir() / "config.json"; }
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndWritesNothing) {
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(*cfg, DefaultConfig());
  EXPECT_TRUE(cfg->KillSwitch);
  EXPECT_EQ(cfg->ExitCountry, "DE");
  EXPECT_EQ(cfg->DNSServer, "10.0.0.1");
  EXPECT_FALSE(fs::exists(box.home / ".config"));
}

TEST_F(ConfigFile, ContentsThatLoad) {
  Config zero;
  Config full = DefaultConfig();
  full.SplitTunnelApps = {"firefox"};
  full.LastUpdateCheck = 1700000000;
  full.Theme = "dark";
  struct {
    const char* name;
    std::string text;
    Config want;
  } cases[] = {
      {"empty object is the zero record", "{}", zero},
      {"null is the zero record", "null", zero},
      {"not JSON", "kill_switch = true", DefaultConfig()},
      {"truncated", R"({"kill_switch": false, "exit_co)", DefaultConfig()},
      {"wrong type", R"({"kill_switch": "yes"})", DefaultConfig()},
      {"wrong element type", R"({"split_tunnel_apps": [1]})", DefaultConfig()},
      {"fraction for an integer", R"({"last_update_check": 1.5})", DefaultConfig()},
      {"integer beyond 64 bits", R"({"last_update_check": 18446744073709551616})", DefaultConfig()},
      {"array at the top", "[]", DefaultConfig()},
      {"trailing garbage", "{} {}", DefaultConfig()},
      {"unknown keys ignored, nulls left zero",
       R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.0.0.1", "split_tunnel_apps": ["firefox"],
           "last_update_check": 1700000000, "theme": "dark", "future": {"x": 1}, "exit_server_id": null})",
       full},
  };
  for (auto& c : cases) {
    fs::create_directories(box.Dir());
    Spit(File(), c.text);
    auto cfg = Load();
    ASSERT_TRUE(cfg) << c.name << ": " << cfg.error().Message();
    EXPECT_EQ(*cfg, c.want) << c.name;
    EXPECT_EQ(Slurp(File()), c.text) << c.name << ": a bad file is left as it is";
  }
}

TEST_F(ConfigFile, UnreadableFileIsAnError) {
  fs::create_directories(File());  // a directory where the file should be
  auto cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(cfg.error().Message().starts_with("read config file: ")) << cfg.error().Message();

  fs::remove(File());
  Spit(File(), std::string(2 << 20, ' '));  // far beyond any settings file
  cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(cfg.error().Message().starts_with("read config file: ")) << cfg.error().Message();
}

TEST_F(ConfigFile, PermissionDeniedIsAnError) {
  VELTRA_REQUIRE_ROOT();
  fs::create_directories(box.Dir());
  Spit(File(), "{}");
  chmod(File().c_str(), 0600);  // root's, unreadable for nobody
  chown(box.root.c_str(), 65534, 65534);
  std::string err = InChildAs(65534, 65534, [&]() -> std::string {
    box.machine.euid = box.machine.ruid = 65534;
    box.machine.env["HOME"] = box.home.string();
    auto cfg = Load();
    if (cfg) return "loaded a file it may not read";
    if (cfg.error().Message() != "read config file: open " + File().string() + ": permission denied")
      return cfg.error().Message();
    return "";
  });
  EXPECT_EQ(err, "");
}

TEST_F(ConfigFile, SaveWritesKeysInOrderWithTheOmitRules) {
  Config c;
  ASSERT_TRUE(Save(c));
  EXPECT_EQ(Slurp(File()),
            "{\n  \"kill_switch\": false,\n  \"multi_hop\": false,\n  \"exit_country\": \"\",\n"
            "  \"traffic_padding\": false,\n  \"dns_blocking\": false,\n  \"obfuscation\": false\n}");

  Config full{true,
              true,
              "CH",
              "ch-zurich-01",
              true,
              true,
              true,
              "1.1.1.1",
              true,
              true,
              {"firefox", "flatpak run org.x.Y"},
              {"de-1"},
              {"ch-2", "de-1"},
              1700000000,
              "pq",
              "load",
              "light"};
  ASSERT_TRUE(Save(full));
  EXPECT_EQ(Slurp(File()), R"({
  "kill_switch": true,
  "multi_hop": true,
  "exit_country": "CH",
  "exit_server_id": "ch-zurich-01",
  "traffic_padding": true,
  "dns_blocking": true,
  "obfuscation": true,
  "dns_server": "1.1.1.1",
  "allow_lan": true,
  "notifications_off": true,
  "split_tunnel_apps": [
    "firefox",
    "flatpak run org.x.Y"
  ],
  "favorite_servers": [
    "de-1"
  ],
  "recent_servers": [
    "ch-2",
    "de-1"
  ],
  "last_update_check": 1700000000,
  "server_filter_option": "pq",
  "server_sort_option": "load",
  "theme": "light"
})");
  auto back = Load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
  EXPECT_EQ(Lstat(File()).st_mode & 07777, 0600u);
  EXPECT_EQ(Lstat(box.Dir()).st_mode & 07777, 0700u);
  // Replaced by rename: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.Dir()), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, SaveChecksTheDirectory) {
  fs::create_directories(box.Dir());
  chmod(box.Dir().c_str(), 0755);
  ASSERT_TRUE(Save(DefaultConfig()));
  EXPECT_EQ(Lstat(box.Dir()).st_mode & 07777, 0700u) << "group and other bits are cleared";

  // Replaced by a link to a directory.
  fs::remove_all(box.Dir());
  fs::create_directories(box.root / "elsewhere");
  fs::create_directory_symlink(box.root / "elsewhere", box.Dir());
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "config dir " + box.Dir().string() + " is not a regular directory");
  EXPECT_FALSE(fs::exists(box.root / "elsewhere" / "config.json"));
}

TEST_F(ConfigFile, SaveRefusesAForeignDirectory) {
  VELTRA_REQUIRE_ROOT();
  fs::create_directories(box.Dir());
  chown(box.Dir().c_str(), 4321, 4321);
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "config dir " + box.Dir().string() + " is not owned by the current user");
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(ConfigFile, SaveRefusesALinkInPlaceOfTheFile) {
  fs::create_directories(box.Dir());
  Spit(box.root / "target", "keep");
  fs::create_symlink(box.root / "target", File());
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("write config file: ")) << st.error().Message();
  EXPECT_EQ(Slurp(box.root / "target"), "keep");
  EXPECT_TRUE(fs::is_symlink(File()));
}

// The user's own process reads through a link in place of the file (as
// dotfile managers leave them): a link must not make every command fail at
// start. Root working for a user never does (see below).
TEST_F(ConfigFile, TheUsersOwnProcessReadsThroughALinkedFile) {
  fs::create_directories(box.Dir());
  Spit(box.root / "target", R"({"kill_switch": false, "exit_country": "CH"})");
  fs::create_symlink(box.root / "target", File());
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_FALSE(cfg->KillSwitch);
  EXPECT_EQ(cfg->ExitCountry, "CH");
}

// Root working for an invoking user (sudo): the user's directory, handed to
// the user, and walked without following any link.
class RedirectedConfig : public ::testing::Test {
 protected:
  static constexpr uid_t kUser = 4711;
  static constexpr gid_t kGroup = 4712;
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    box.machine.euid = box.machine.ruid = 0;
    box.machine.env = {{"SUDO_USER", "u"}, {"HOME", "/root"}};
    box.machine.users = {{"root", 0, 0, "/root"}, {"u", kUser, kGroup, box.home.string()}};
    chown(box.home.c_str(), kUser, kGroup);
    host.emplace(box.machine.MakeHost());
  }
  veltra::testing::TempDir tmp;
  Sandbox box{tmp.path()};
  std::optional<privilege::ScopedHost> host;
};

TEST_F(RedirectedConfig, SaveHandsEverythingToTheUser) {
  ASSERT_TRUE(Save(DefaultConfig()));
  for (const fs::path& p : {box.home / ".config", box.Dir(), box.Dir() / "config.json"}) {
    auto st = Lstat(p);
    EXPECT_EQ(st.st_uid, kUser) << p;
    EXPECT_EQ(st.st_gid, kGroup) << p;
  }
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(*cfg, DefaultConfig());
}

TEST_F(RedirectedConfig, NoLinkIsFollowedOnTheWay) {
  // The user points ~/.config at a directory of root's.
  fs::create_directories(box.root / "roots");
  fs::create_directory_symlink(box.root / "roots", box.home / ".config");
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "config dir " + (box.home / ".config").string() + " is not a regular directory");
  EXPECT_TRUE(fs::is_empty(box.root / "roots"));
  auto cfg = Load();
  EXPECT_FALSE(cfg) << "a load does not read through the link either";
}

TEST_F(RedirectedConfig, ALinkedFileIsNotRead) {
  fs::create_directories(box.Dir());
  chown((box.home / ".config").c_str(), kUser, kGroup);
  chown(box.Dir().c_str(), kUser, kGroup);
  Spit(box.root / "roots", R"({"kill_switch": false})");
  fs::create_symlink(box.root / "roots", box.Dir() / "config.json");
  auto cfg = Load();
  EXPECT_FALSE(cfg) << "root read a file the user pointed at";
}

TEST_F(RedirectedConfig, RefusesADirectoryOfAThirdUser) {
  fs::create_directories(box.home / ".config");
  chown((box.home / ".config").c_str(), 999, 999);
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "config dir " + (box.home / ".config").string() + " is not owned by the current user");
  EXPECT_FALSE(fs::exists(box.Dir()));
}

}  // namespace
}  // namespace veltra::config

#include "config/config.h"

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "config/config_testing.h"
#include "config/owner.h"
#include "config/tokens.h"
#include "core/console.h"
#include "testing/support/support.h"

namespace veltra::config {
namespace {

using testing::Lstat;
using testing::Sandbox;
using veltra::testing::InChildAs;
using veltra::testing::ReadFile;
using veltra::testing::WriteFile;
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
    WriteFile(File(), c.text);
    auto cfg = Load();
    ASSERT_TRUE(cfg) << c.name << ": " << cfg.error().Message();
    EXPECT_EQ(*cfg, c.want) << c.name;
    EXPECT_EQ(ReadFile(File()), c.text) << c.name << ": a bad file is left as it is";
  }
}

// A file that loads as the defaults is the user's settings in a damaged
// form: the next save keeps it as config.json.bad, with one warning, rather
// than writing the defaults over it.
TEST_F(ConfigFile, SaveKeepsADamagedFileBesideIt) {
  struct Recorder : core::Sink {
    std::string got;
    void Write(std::string_view b) override { got.append(b); }
  };
  const fs::path bad = box.Dir() / "config.json.bad";
  for (const std::string& damaged : {std::string(R"({"kill_switch": "yes", "theme": "dark"})"),
                                     std::string("{\"theme\": \"d\xffrk\"}"), std::string(2 << 20, '{')}) {
    SCOPED_TRACE(damaged.substr(0, 20));
    fs::remove_all(box.Dir());
    fs::create_directories(box.Dir());
    WriteFile(File(), damaged);
    chmod(File().c_str(), 0644);
    auto err = std::make_shared<Recorder>();
    auto prev = core::SetErrSink(err);
    Config c = DefaultConfig();
    c.RecentServers = {"de-fra-1"};
    auto first = Save(c);
    auto second = Save(c);
    core::SetErrSink(prev);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ReadFile(bad), damaged);
    EXPECT_EQ(Lstat(bad).st_mode & 07777, 0600u);
    EXPECT_EQ(err->got,
              "Warning: " + File().string() + " did not hold valid settings; it is kept as " + bad.string() + "\n");
    auto back = Load();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
  }
  // A file that reads as settings is simply replaced.
  fs::remove(bad);
  ASSERT_TRUE(Save(DefaultConfig()));
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(ConfigFile, UnreadableFileIsAnError) {
  fs::create_directories(File());  // a directory where the file should be
  auto cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(cfg.error().Message().starts_with("read config file: ")) << cfg.error().Message();

  fs::remove(File());
  WriteFile(File(), std::string(2 << 20, ' '));  // far beyond any settings file
  cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(cfg.error().Message().starts_with("read config file: ")) << cfg.error().Message();
}

TEST_F(ConfigFile, PermissionDeniedIsAnError) {
  VELTRA_REQUIRE_ROOT();
  fs::create_directories(box.Dir());
  WriteFile(File(), "{}");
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

// A long-running holder of the settings (the terminal UI) saves over the
// recent servers and the update check that the connect command wrote
// meanwhile: they are taken from the file, everything else is the caller's.
TEST_F(ConfigFile, SaveMergedKeepsWhatConnectWrote) {
  Config ui = DefaultConfig();
  ui.RecentServers = {"old-01"};
  ui.LastUpdateCheck = 500;
  ASSERT_TRUE(Save(ui));

  Config child = ui;  // what connect loaded, changed and saved
  child.RecentServers = {"de-fra-01", "old-01"};
  child.LastUpdateCheck = 900;
  ASSERT_TRUE(Save(child));

  ui.FavoriteServers = {"ch-zrh-01"};
  ui.ServerSort = "load";
  ASSERT_TRUE(SaveMerged(ui));
  EXPECT_EQ(ui.RecentServers, child.RecentServers) << "the caller's copy follows the file";
  auto back = Load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, ui);
  EXPECT_EQ(back->LastUpdateCheck, 900);

  // A file that does not read as settings gives nothing to merge; it is
  // kept aside as by Save.
  WriteFile(File(), "{not json");
  ui.RecentServers = {"mine"};
  ASSERT_TRUE(SaveMerged(ui));
  back = Load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->RecentServers, std::vector<std::string>{"mine"});
  EXPECT_EQ(ReadFile(box.Dir() / "config.json.bad"), "{not json");
}

// A reader never sees a torn file while saves replace it: each save is a
// new file renamed over the old one.
TEST_F(ConfigFile, ReadersNeverSeeAHalfWrittenFile) {
  Config big = DefaultConfig();
  for (int i = 0; i < 2000; ++i) big.FavoriteServers.push_back("server-" + std::to_string(i));
  ASSERT_TRUE(Save(big));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    Config c = big;
    for (int i = 0; i < 100; ++i) {
      c.FavoriteServers.resize(i % 2 == 0 ? 10 : 2000, "x");
      EXPECT_TRUE(SaveMerged(c));
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string text = ReadFile(File());
    EXPECT_TRUE(DecodeConfig(text)) << "torn after " << reads << " reads: " << text.size() << " bytes";
    ++reads;
  }
  writer.join();
}

TEST_F(ConfigFile, SaveWritesKeysInOrderWithTheOmitRules) {
  Config c;
  ASSERT_TRUE(Save(c));
  EXPECT_EQ(ReadFile(File()),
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
  EXPECT_EQ(ReadFile(File()), R"({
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

  // Replaced by a link to a directory of ours (a dotfiles tree): followed.
  fs::remove_all(box.Dir());
  fs::create_directories(box.root / "elsewhere");
  fs::create_directory_symlink(box.root / "elsewhere", box.Dir());
  ASSERT_TRUE(Save(DefaultConfig()));
  EXPECT_TRUE(fs::is_symlink(box.Dir()));
  EXPECT_TRUE(fs::exists(box.root / "elsewhere" / "config.json"));

  // Something that is not a directory is refused.
  fs::remove(box.Dir());
  WriteFile(box.Dir(), "");
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "config dir " + box.Dir().string() + " is not a regular directory");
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

// A settings file kept as a link into a dotfiles tree stays one: the file it
// leads to is replaced, atomically, in its own directory.
TEST_F(ConfigFile, SaveReplacesTheFileALinkLeadsTo) {
  fs::create_directories(box.Dir());
  fs::create_directories(box.root / "dotfiles");
  WriteFile(box.root / "dotfiles" / "config.json", R"({"theme": "dark"})");
  fs::create_symlink("../../../dotfiles/config.json", File());
  Config c = DefaultConfig();
  c.Theme = "light";
  ASSERT_TRUE(Save(c));
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(Lstat(box.root / "dotfiles" / "config.json").st_mode & 07777, 0600u);
  auto back = Load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Theme, "light");
  EXPECT_EQ(std::distance(fs::directory_iterator(box.root / "dotfiles"), fs::directory_iterator()), 1);

  // A link to a directory is not a file to replace.
  fs::remove(File());
  fs::create_directory_symlink(box.root / "dotfiles", File());
  auto st = Save(c);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("write config file: ")) << st.error().Message();
  EXPECT_TRUE(fs::is_directory(box.root / "dotfiles"));
}

// The user's own process reads through a link in place of the file (as
// dotfile managers leave them): a link must not make every command fail at
// start. Root working for a user never does (see below).
TEST_F(ConfigFile, TheUsersOwnProcessReadsThroughALinkedFile) {
  fs::create_directories(box.Dir());
  WriteFile(box.root / "target", R"({"kill_switch": false, "exit_country": "CH"})");
  fs::create_symlink(box.root / "target", File());
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_FALSE(cfg->KillSwitch);
  EXPECT_EQ(cfg->ExitCountry, "CH");
}

// Root working for an invoking user (sudo): the user's directory, whose
// files are touched only with the user's own rights.
class RedirectedConfig : public ::testing::Test {
 protected:
  static constexpr uid_t kUser = 4711;
  static constexpr gid_t kGroup = 4712;
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    fs::permissions(tmp.path(), fs::perms(0755));
    box.AsRoot({{"SUDO_USER", "u"}, {"HOME", "/root"}}, {"u", kUser, kGroup, box.home.string()});
    host.emplace(box.machine.MakeHost());
  }
  // A directory of the user's, like a dotfiles tree outside the config.
  fs::path UsersDir(const std::string& name) {
    fs::create_directories(box.root / name);
    chown((box.root / name).c_str(), kUser, kGroup);
    return box.root / name;
  }
  fs::path RootOnlyDir(const std::string& name) {
    fs::create_directories(box.root / name);
    fs::permissions(box.root / name, fs::perms(0700));
    return box.root / name;
  }
  void ExpectUsers(const fs::path& p) {
    auto st = Lstat(p);
    EXPECT_EQ(st.st_uid, kUser) << p;
    EXPECT_EQ(st.st_gid, kGroup) << p;
  }
  veltra::testing::TempDir tmp;
  Sandbox box{tmp.path()};
  std::optional<privilege::ScopedHost> host;
};

TEST_F(RedirectedConfig, SaveHandsEverythingToTheUser) {
  ASSERT_TRUE(Save(DefaultConfig()));
  for (const fs::path& p : {box.home / ".config", box.Dir(), box.Dir() / "config.json"}) ExpectUsers(p);
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(*cfg, DefaultConfig());
  EXPECT_TRUE(HasTokens() == false);
}

// Dotfile managers leave links at every level: the configuration folder,
// the program's folder, the settings file. Each is followed with the user's
// rights; the settings and token files land where the link leads, the
// user's, and the links stay.
TEST_F(RedirectedConfig, LinksIntoTheUsersTreeAreFollowedAtEachLevel) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dots)> link;
    std::string lands;  // where config.json ends up, under the dotfiles
  } cases[] = {
      {"~/.config", [&](const fs::path& d) { fs::create_directory_symlink(d, box.home / ".config"); },
       "veltra-vpn/config.json"},
      {"~/.config/veltra-vpn",
       [&](const fs::path& d) {
         fs::create_directories(box.home / ".config");
         chown((box.home / ".config").c_str(), kUser, kGroup);
         fs::create_directory_symlink(d, box.Dir());
       },
       "config.json"},
      {"config.json",
       [&](const fs::path& d) {
         ASSERT_TRUE(Save(DefaultConfig()));
         fs::remove(box.Dir() / "config.json");
         WriteFile(d / "settings.json", "{}");
         chown((d / "settings.json").c_str(), kUser, kGroup);
         fs::create_symlink(d / "settings.json", box.Dir() / "config.json");
       },
       "settings.json"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.home / ".config");
    fs::remove_all(box.root / "dots");
    const fs::path dots = UsersDir("dots");
    c.link(dots);
    Config want = DefaultConfig();
    want.Theme = "dark";
    ASSERT_TRUE(Save(want));
    ASSERT_TRUE(SaveTokens({"at", "rt"}));
    auto back = Load();
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, want);
    EXPECT_TRUE(HasTokens());
    auto tokens = LoadTokens();
    ASSERT_TRUE(tokens) << tokens.error().Message();
    EXPECT_EQ(tokens->RefreshToken, "rt");
    ExpectUsers(dots / c.lands);
    EXPECT_TRUE(fs::is_symlink(c.name == std::string("~/.config")     ? box.home / ".config"
                               : c.name == std::string("config.json") ? box.Dir() / "config.json"
                                                                      : box.Dir()));
    ResetKeyCacheForTesting();
  }
}

// A link the user points at root's files gives root's rights to nobody.
TEST_F(RedirectedConfig, LinksToRootsFilesGiveNothingAway) {
  // ~/.config into a directory only root may enter.
  const fs::path roots = RootOnlyDir("roots");
  fs::create_directory_symlink(roots, box.home / ".config");
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "create config dir: mkdir " + box.Dir().string() + ": permission denied");
  EXPECT_TRUE(fs::is_empty(roots));
  auto cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().Message(), "read config file: open " + box.Dir().string() + ": permission denied");
  EXPECT_FALSE(SaveTokens({"a", "r"}));
  EXPECT_TRUE(fs::is_empty(roots));

  // config.json leading to a file only root may read: refused, its content
  // never shown; and root's file is never replaced.
  fs::remove(box.home / ".config");
  ASSERT_TRUE(Save(DefaultConfig()));
  const fs::path secret = roots / "secret.json";
  WriteFile(secret, R"({"theme": "root-only content"})");
  fs::permissions(secret, fs::perms(0600));
  fs::remove(box.Dir() / "config.json");
  fs::create_symlink(secret, box.Dir() / "config.json");
  cfg = Load();
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().Message(),
            "read config file: open " + (box.Dir() / "config.json").string() + ": permission denied");
  EXPECT_EQ(cfg.error().Message().find("root-only content"), std::string::npos);
  EXPECT_FALSE(Save(DefaultConfig()));
  EXPECT_EQ(ReadFile(secret), R"({"theme": "root-only content"})");
}

TEST_F(RedirectedConfig, RefusesADirectoryOfAThirdUser) {
  fs::create_directories(box.Dir());
  chown((box.home / ".config").c_str(), kUser, kGroup);
  chown(box.Dir().c_str(), 999, 999);
  fs::permissions(box.Dir(), fs::perms(0777));
  auto st = Save(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "config dir " + box.Dir().string() + " is not owned by the current user");
  EXPECT_FALSE(fs::exists(box.Dir() / "config.json"));
}

// Root without an invoking user but with a user's HOME (`su -m`, a service
// with HOME set): that home is the user's, and so is everything done in it.
TEST(RootWithAUsersHome, ActsAsTheHomesOwner) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  Sandbox box(tmp.path());
  box.AsRoot({{"HOME", box.home.string()}}, {"u", 4711, 4712, "/home/u"});
  privilege::ScopedHost host(box.machine.MakeHost());

  // A link the user made to a root-only folder is not followed as root.
  fs::create_directories(box.root / "roots");
  fs::permissions(box.root / "roots", fs::perms(0700));
  fs::create_directory_symlink(box.root / "roots", box.home / ".config");
  EXPECT_FALSE(Save(DefaultConfig()));
  EXPECT_FALSE(SaveTokens({"a", "r"}));
  EXPECT_TRUE(fs::is_empty(box.root / "roots"));

  fs::remove(box.home / ".config");
  ASSERT_TRUE(Save(DefaultConfig()));
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  for (const char* name : {"config.json", "tokens.enc", ".salt"}) {
    EXPECT_EQ(Lstat(box.Dir() / name).st_uid, 4711u) << name;
    EXPECT_EQ(Lstat(box.Dir() / name).st_gid, 4712u) << name;
  }
  EXPECT_EQ(Lstat(box.home / ".config").st_uid, 4711u);
}

}  // namespace
}  // namespace veltra::config

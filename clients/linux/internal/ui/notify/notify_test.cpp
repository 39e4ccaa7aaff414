#include "ui/notify/notify.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/support/support.h"

namespace veltra::notify {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Stub programs in a private directory that is put first on PATH.
class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv returns null for an unset variable, which must not reach std::string.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(bin_);
    fs::create_directories(run_user_);
    // With bin_ alone on PATH, a setpriv or notify-send installed on the machine cannot stand in
    // for a missing stub.
    SetPath(bin_.string());
    SetEnabled(true);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    SetEnabled(true);
  }

  void SetPath(const std::string& p) { ::setenv("PATH", p.c_str(), 1); }

  void Stub(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms(0755));
  }
  // Records its own path and arguments, one per line.
  void Recorder(const std::string& name) { Stub(name, "printf '%s\\n' \"$0\" \"$@\" > '" + record_.string() + "'"); }

  // An ordinary empty file is enough here, because Command checks only that the path exists.
  void MakeBus(const std::string& uid) {
    fs::create_directories(run_user_ / uid);
    std::ofstream(run_user_ / uid / "bus") << "";
  }

  // The real machine's answers, except for who we are.
  privilege::Host HostAs(uid_t euid, std::string sudo_user = "") {
    privilege::Host h = privilege::SystemHost();
    h.euid = [euid] { return euid; };
    h.getenv = [sudo_user](const std::string& n) -> std::optional<std::string> {
      if (n == "SUDO_USER" && !sudo_user.empty()) return sudo_user;
      return std::nullopt;
    };
    h.user_by_name = [](const std::string& n) -> std::optional<privilege::UserEntry> {
      // UID and GID differ so that swapping them would show in the recorded arguments.
      if (n == "alice") return privilege::UserEntry{"alice", 1000, 1001, "/home/alice"};
      if (n == "nobody") return privilege::UserEntry{"nobody", 65534, 65534, "/nonexistent"};
      return std::nullopt;
    };
    return h;
  }

  // No icon candidates, so the expected icon is "network-vpn" whatever the machine has installed.
  Places Where() const { return Places{.run_user = run_user_.string(), .icons = {}}; }

  // Must stay the first of these members: they are initialized in declaration order, and the paths
  // below are built from it.
  veltra::testing::TempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path run_user_ = tmp_.path() / "run";
  fs::path record_ = tmp_.path() / "record";
  std::string old_path_;
};

TEST_F(NotifyTest, UserAndRootCommandLines) {
  Recorder("notify-send");
  SendWith("normal", "Connected", "Berlin via ML-KEM", HostAs(1000), Where());
  const std::string tool = (bin_ / "notify-send").string();
  EXPECT_EQ(ReadLines(record_), (std::vector<std::string>{tool, "--app-name=Veltra VPN", "--urgency=normal",
                                                          "--icon=network-vpn", "Connected", "Berlin via ML-KEM"}));

  // Without this, the first record would still be there to read if the second send started
  // nothing.
  fs::remove(record_);
  // This stub only records and does not execute the rest of its arguments, so the root command
  // line can be checked without being root.
  Recorder("setpriv");
  MakeBus("1000");
  SendWith("critical", "Tunnel dropped", "The interface is gone; reconnecting.", HostAs(0, "alice"), Where());
  const std::string run = (run_user_ / "1000").string();
  EXPECT_EQ(ReadLines(record_),
            (std::vector<std::string>{(bin_ / "setpriv").string(), "--reuid", "1000", "--regid", "1001",
                                      "--clear-groups", "env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus",
                                      "XDG_RUNTIME_DIR=" + run, tool, "--app-name=Veltra VPN", "--urgency=critical",
                                      "--icon=network-vpn", "Tunnel dropped", "The interface is gone; reconnecting."}));
}

TEST_F(NotifyTest, MissingPiecesMeanNothingRuns) {
  // Each row takes away one thing delivery needs and leaves the others in place, so a record file
  // can only mean that this one check was passed over. "mallory" is a name the fixture's user
  // table does not know.
  struct Case {
    const char* name;
    bool notify_send, setpriv, bus, enabled;
    uid_t euid;
    const char* sudo_user;
  } cases[] = {
      {"notifications off", true, true, true, false, 1000, ""},
      {"no notify-send", false, true, true, true, 1000, ""},
      {"root without an invoking user", true, true, true, true, 0, ""},
      {"root, unknown invoking user", true, true, true, true, 0, "mallory"},
      {"root without setpriv", true, false, true, true, 0, "alice"},
      {"root without the user's bus", true, true, false, true, 0, "alice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stubs and bus files from the previous row would otherwise supply the very piece this row
    // leaves out.
    fs::remove_all(bin_);
    fs::remove_all(run_user_);
    fs::create_directories(bin_);
    if (c.notify_send) Recorder("notify-send");
    if (c.setpriv) Recorder("setpriv");
    if (c.bus) MakeBus("1000");
    SetEnabled(c.enabled);
    SendWith("normal", "s", "b", HostAs(c.euid, c.sudo_user), Where());
    EXPECT_FALSE(fs::exists(record_));
  }
}

TEST_F(NotifyTest, IconIsTheFirstInstalledFile) {
  fs::create_directories(tmp_.path() / "a-directory.png");
  std::ofstream(tmp_.path() / "icon.png") << "png";
  // The order matters: a missing path and a directory with a fitting name come first, so Icon has
  // to skip both to reach index 2.
  const std::vector<std::string> icons = {(tmp_.path() / "missing.png").string(),
                                          (tmp_.path() / "a-directory.png").string(),
                                          (tmp_.path() / "icon.png").string()};
  EXPECT_EQ(Icon(icons), icons[2]);
  EXPECT_EQ(Icon({icons[0], icons[1]}), "network-vpn");
}

TEST_F(NotifyTest, AHangingNotifierIsKilled) {
  const fs::path pids = tmp_.path() / "pids";
  // The stub writes its own PID and that of its background sleep, then waits, so there are two
  // processes to kill: the direct child and a grandchild.
  Stub("notify-send", "sleep 30 & echo $$ $! > '" + pids.string() + "'; wait");
  // The stub needs the real sleep, which bin_ does not hold.
  SetPath(bin_.string() + ":/usr/bin:/bin");
  const auto t0 = std::chrono::steady_clock::now();
  SendWith("normal", "s", "b", HostAs(1000), Where());
  const auto took = std::chrono::steady_clock::now() - t0;
  // The bounds leave room around the 3 s limit: 2 s is too long for an early return, and 20 s is
  // well short of the stub's 30 s sleep.
  EXPECT_GE(took, std::chrono::seconds(2));   // it did wait for the limit
  EXPECT_LT(took, std::chrono::seconds(20));  // and not for the stub
  // The stub and its child go (at most a zombie awaiting its reaper). The
  // group kill is sent, not waited for: on a busy machine the grandchild
  // may still be running for a moment after the send returns.
  std::ifstream in(pids);
  pid_t shell = 0, child = 0;
  in >> shell >> child;
  // A missing or incomplete PID file leaves 0 here, which names no process to wait for.
  ASSERT_GT(child, 0);
  for (pid_t p : {shell, child}) {
    EXPECT_TRUE(veltra::testing::WaitUntil([p] { return veltra::testing::ProcessGone(p); })) << p;
  }
}

// The real setpriv and env, as root: the notifier runs as the invoking user
// with that user's bus in its environment.
TEST_F(NotifyTest, RootDeliversAsTheInvokingUser) {
  VELTRA_REQUIRE_ROOT();
  // SetUp left only the stub directory on PATH; the real setpriv has to be found through the
  // original one.
  SetPath(old_path_);
  VELTRA_REQUIRE_TOOL("setpriv");
  const fs::path out = tmp_.path() / "seen";
  fs::create_directories(out);
  // The stub runs as UID 65534, which must be able to pass through these directories to start it
  // and to create the log in the last one.
  fs::permissions(tmp_.path(), fs::perms(0755));
  fs::permissions(bin_, fs::perms(0755));
  fs::permissions(out, fs::perms(0777));
  Stub("notify-send", "{ id -u; id -G; echo \"$DBUS_SESSION_BUS_ADDRESS\"; echo \"$XDG_RUNTIME_DIR\"; } > '" +
                          (out / "log").string() + "'");
  MakeBus("65534");
  SetPath(bin_.string() + ":" + old_path_);
  SendWith("normal", "s", "b", HostAs(0, "nobody"), Where());
  const std::string run = (run_user_ / "65534").string();
  // The second line is the output of id -G: a single 65534 shows that none of root's supplementary
  // groups were kept.
  EXPECT_EQ(ReadLines(out / "log"), (std::vector<std::string>{"65534", "65534", "unix:path=" + run + "/bus", run}));
}

}  // namespace
}  // namespace veltra::notify

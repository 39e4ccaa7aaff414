// The whole terminal UI end to end in the namespace rig: the built program
// in tmux as a throwaway unprivileged user, in the rig's client namespace
// with a private /run, signing in against the local account API, timing
// and picking servers, and connecting, switching and disconnecting through
// a stand-in privilege helper whose child is the real command-line client
// run as root there (so the tunnel, the kill switch and the status file
// are real, and all of them stay inside the rig).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "veltra-vpn/connect/connect_e2e_testing.h"
#include "veltra/build_settings.h"

namespace veltra::testing {
namespace {

using namespace std::chrono_literals;

// The stand-in helper, run as the user. "-n /usr/bin/true" says that
// credentials are cached; "-n -- ARGS" hands ARGS to the elevator (below)
// as a request file and waits for its exit status. The child's output goes
// where this script's goes: the elevator writes to our standard output.
constexpr const char* kFakeSudo = R"SH(#!/bin/sh
echo "$*" >> "$ELEVATOR/req/calls"
[ "$1" = -n ] && shift
[ "$1" = -- ] || exit 0
shift
req="$ELEVATOR/req/$$"
{ echo $$; for a in "$@"; do echo "$a"; done; } > "$req.new" && mv "$req.new" "$req.req" || exit 1
while [ ! -e "$req.status" ]; do sleep 0.05; done
exit "$(cat "$req.status")"
)SH";

// The elevator, run as root in the client namespace beside the program: it
// runs each request that is our own executable (bare or behind setsid -w),
// as sudo would for the user, with its output appended to the requester's
// standard output; anything else is refused and recorded.
constexpr const char* kElevator = R"SH(#!/bin/sh
cd "$ELEVATOR/req" || exit 1
while :; do
  for r in *.req; do
    [ -e "$r" ] || continue
    id=${r%.req}
    mv "$r" "$id.run" || continue
    (
      pid=; set --
      while IFS= read -r a; do
        if [ -z "$pid" ]; then pid=$a; else set -- "$@" "$a"; fi
      done < "$id.run"
      ok=
      [ "$1" = "$EXE" ] && ok=1
      [ "${1##*/}" = setsid ] && [ "$2" = -w ] && [ "$3" = "$EXE" ] && ok=1
      if [ -z "$ok" ]; then
        echo "$*" >> "$ELEVATOR/refused"; echo 126 > "$id.status"; exit 0
      fi
      env SUDO_USER="$ELEVATE_USER" SUDO_UID="$ELEVATE_UID" SUDO_GID="$ELEVATE_GID" "$@" \
        >> "/proc/$pid/fd/1" 2>&1 < /dev/null
      echo $? > "$id.tmp"; mv "$id.tmp" "$id.status"
    ) &
  done
  sleep 0.05
done
)SH";

class TuiE2E : public ConnectE2E {
 protected:
  void SetUp() override {
    ConnectE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"tmux", "useradd", "userdel", "runuser", "pgrep"}) VELTRA_REQUIRE_TOOL(tool);
    fs::permissions(tmp_.path(), fs::perms(0755));
    const std::string made = user_.Make("vlttui" + std::to_string(::getpid()), user_home_);
    ASSERT_EQ(made, "");
    // The user runs a copy: the build tree may sit under a private folder.
    exe_ = CopyForOthers(VELTRA_CLI_PATH, tmp_.path());
    ASSERT_FALSE(exe_.empty());

    // Signed out, with the suite's settings (kill switch on, the rig's
    // resolver).
    fs::create_directories(user_home_ / ".config" / "veltra-vpn");
    WriteFile(user_home_ / ".config" / "veltra-vpn" / "config.json",
              R"({"kill_switch": true, "dns_server": "10.66.0.1"})");
    fs::create_directories(elevator_ / "req");
    ASSERT_TRUE(core::RunChecked({"chown", "-R", user_.owner(), user_home_.string(), (elevator_ / "req").string()}));
    ASSERT_TRUE(core::RunChecked({"chmod", "-R", "go-rwx", (user_home_ / ".config").string()}));
    fs::create_directories(bin_);
    WriteFile(bin_ / "sudo", kFakeSudo);
    WriteFile(elevator_ / "elevator.sh", kElevator);
    fs::permissions(bin_ / "sudo", fs::perms(0755));
    fs::permissions(elevator_ / "elevator.sh", fs::perms(0755));
  }

  void TearDown() override {
    // A tunnel the test left up goes before the namespace's processes do
    // (the tmux server's end hangs the program and the elevator up).
    if (tmux_) {
      if (InNamespace())
        (void)AtPane("\"$VVPN\" disconnect >/dev/null 2>&1; kill $(cat " + (elevator_ / "pid").string() + ")");
      tmux_.reset();
    }
    ConnectE2E::TearDown();
    // The program ends on the hang-up; the account goes once nothing of it runs.
    EXPECT_TRUE(user_.Remove()) << user_.name();
  }

  // The shell that runs the program, once it is known to be in namespaces
  // of its own (never the host's).
  pid_t NsPid() const { return std::atoi(ReadFile(elevator_ / "nspid").c_str()); }
  bool InNamespace() const {
    const pid_t pid = NsPid();
    if (pid <= 0) return false;
    std::error_code a, b;
    const auto mnt = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", a);
    const auto net = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", b);
    return !a && !b && mnt != fs::read_symlink("/proc/self/ns/mnt") && net != fs::read_symlink("/proc/self/ns/net");
  }

  // The program as the user, beside the elevator, in the client namespace
  // with the fixture's private /run and scratch cgroup.
  void Start(int width, int height) {
    const std::string exe = exe_.string();
    const std::string env = "ELEVATOR=" + elevator_.string() + " EXE=" + exe + " ELEVATE_USER=" + user_.name() +
                            " ELEVATE_UID=" + std::to_string(user_.uid()) +
                            " ELEVATE_GID=" + std::to_string(user_.gid());
    // The program reads the test service's CA where the build put it.
    const std::string ca = ShowToOthersScript(std::string(settings::kApiCaFile), tmp_.path() / "ca");
    const std::string script = "echo $$ > " + (elevator_ / "nspid").string() + "; " + ca + env + " " +
                               (elevator_ / "elevator.sh").string() + " & echo $! > " + (elevator_ / "pid").string() +
                               "; runuser -u " + user_.name() + " -- env -i HOME=" + user_home_.string() +
                               " PATH=" + bin_.string() +
                               ":/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color ELEVATOR=" + elevator_.string() + " " +
                               exe + "; echo \"[exit $?]\"; exec sleep 600";
    std::string cmd;
    for (const auto& a : InPrivateRun(script)) cmd += Quote(a) + " ";
    tmux_ = std::make_unique<Tmux>();
    ASSERT_TRUE(tmux_->Start("e2e", cmd, width, height));
  }

  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // A shell command in the program's namespaces (its private /run).
  core::RunResult AtPane(const std::string& script) const {
    if (!InNamespace()) return core::RunResult{.exit_code = 1, .out = "not in the rig's namespaces"};
    auto r = core::Run({"nsenter", "-t", std::to_string(NsPid()), "-m", "-n", "sh", "-c",
                        "export VVPN=" + exe_.string() + "; " + script},
                       {.combine_output = true, .timeout = 60s});
    return r ? *r : core::RunResult{.out = r.error().Message()};
  }
  // The who-am-I requests the service has had from `peer`.
  size_t WhoAmIFrom(const std::string& peer) const {
    size_t n = 0;
    for (const auto& r : svc_->RequestsTo("/api/v1/whoami")) n += r.peer == peer ? 1 : 0;
    return n;
  }
  // The service's requests: when, what, from where, on which connection.
  std::string RequestLog() const {
    std::string out;
    for (const auto& r : svc_->Requests()) {
      out += std::to_string(r.time_ms) + " " + r.method + " " + r.path + " from " + r.peer + " on " +
             std::to_string(r.connection) + "\n";
    }
    return out;
  }
  // The server of the public status file; empty without one.
  std::string StatusServer() const {
    auto j = nlohmann::json::parse(AtPane("cat /run/veltra-vpn.status 2>/dev/null").out, nullptr, false);
    return j.is_object() ? j.value("server_id", "") : "";
  }

  void Keys(std::vector<std::string> keys) { ASSERT_TRUE(tmux_->SendKeys(keys)); }
  void Text(const std::string& text) { ASSERT_TRUE(tmux_->SendKeys({text}, true)); }
  void See(const std::string& text, milliseconds limit = 60s) {
    ASSERT_TRUE(tmux_->WaitFor(text, limit)) << text << "\n" << DumpScreen(tmux_->Screen()) << Elevated();
  }
  std::string Elevated() {
    return "\nhelper calls:\n" + ReadFile(elevator_ / "req" / "calls") + "refused:\n" +
           ReadFile(elevator_ / "refused") + "session log:\n" +
           ReadFile(user_home_ / ".config" / "veltra-vpn" / "tui-session.log") + "status file:\n" +
           AtPane("cat /run/veltra-vpn.status 2>&1").out + "\n" + Processes();
  }
  // Every process of the program (the app and the client it started as
  // root): its threads, where each waits, and its open descriptors, so
  // that a wait that ran out says what the program was doing.
  std::string Processes() const {
    std::string out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      if (fs::read_symlink(entry.path() / "exe", gone) != exe_) continue;
      out += fmt::format("process {} ({}):\n", pid, core::TrimSpace(ReadFile(entry.path() / "cmdline")));
      for (const auto& task : fs::directory_iterator(entry.path() / "task", gone)) {
        const std::string stat = ReadFile(task.path() / "stat");
        const size_t paren = stat.rfind(')');
        out += fmt::format("  thread {} {} state {} waits in {}\n", task.path().filename().string(),
                           core::TrimSpace(ReadFile(task.path() / "comm")),
                           paren != std::string::npos && paren + 2 < stat.size() ? stat.substr(paren + 2, 1) : "?",
                           ReadFile(task.path() / "wchan"));
      }
      for (const auto& fd : fs::directory_iterator(entry.path() / "fd", gone)) {
        std::error_code unread;
        out += fmt::format("  fd {} -> {}\n", fd.path().filename().string(),
                           fs::read_symlink(fd.path(), unread).string());
      }
    }
    return out;
  }
  // The server list filtered to one id, with the cursor on it (a filter
  // left from before is cleared first).
  void Pick(const std::string& id) {
    Keys({"/"});
    See("enter apply");
    Keys({"Escape"});
    ASSERT_TRUE(WaitUntil([&] { return RowsWith(tmux_->Visible(), "enter apply").empty(); }));
    Keys({"/"});
    See("enter apply");
    Text(id);
    Keys({"Enter"});
    ASSERT_TRUE(WaitUntil([&] {
      const auto screen = tmux_->Visible();
      return RowsWith(screen, "enter apply").empty() && !RowsWith(screen, id).empty();
    })) << DumpScreen(tmux_->Screen());
  }

  fs::path user_home_ = tmp_.path() / "user";
  fs::path elevator_ = tmp_.path() / "elevator";
  fs::path bin_ = tmp_.path() / "bin";
  fs::path exe_;
  ThrowawayUser user_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(TuiE2E, SignInPickConnectSwitchDisconnectQuit) {
  Start(120, 40);
  // At rest: signed out and unprotected.
  See("Disconnected  unprotected");

  // Sign in through the form.
  Keys({"l"});
  See("Your password stays here");
  Text("user@veltra.test");
  Keys({"Tab"});
  Text("correct horse battery");
  Keys({"Enter"});
  See("signed in");
  const std::string tokens = (user_home_ / ".config" / "veltra-vpn" / "tokens.enc").string();
  struct stat st {};
  ASSERT_EQ(::stat(tokens.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user_.uid());

  // Browse and time the servers, favourite one.
  Keys({"2", "Down"});
  See("Frankfurt");
  Keys({"p"});
  ASSERT_TRUE(WaitUntil([&] { return !RowsWith(tmux_->Screen(), " ms").empty(); })) << DumpScreen(tmux_->Screen());
  Pick("de-ber-01");
  Keys({"f"});
  See("de-ber-01 added to favourites");
  EXPECT_NE(ReadFile(user_home_ / ".config" / "veltra-vpn" / "config.json").find("de-ber-01"), std::string::npos);

  // Connect: the real client as root behind the helper, the tunnel up
  // with its post-quantum key.
  const size_t tunnel_asks = WhoAmIFrom("10.66.0.2");
  Keys({"Enter"});
  See("Connecting to de-ber-01");
  See("Connected  PQ", 90s);
  EXPECT_NE(InClientOut({"ip", "link", "show", "veltravpn0"}).find("veltravpn0"), std::string::npos);
  // The status file comes a moment after the interface.
  EXPECT_TRUE(WaitUntil([&] { return StatusServer() == "de-ber-01"; })) << AtPane("cat /run/veltra-vpn.status").out;
  EXPECT_EQ(Connections().size(), 1u);
  const std::string calls = ReadFile(elevator_ / "req" / "calls");
  EXPECT_NE(calls.find("-n /usr/bin/true"), std::string::npos) << calls;
  EXPECT_NE(calls.find("setsid -w " + exe_.string() + " connect de-ber-01"), std::string::npos) << calls;
  EXPECT_EQ(ReadFile(elevator_ / "refused"), "");

  // The API is beyond the client's link: once the tunnel is up each of the
  // UI's three who-am-I (at once, after 4 s and after 12 s) reaches it
  // through the tunnel, none on a connection from before, which now leads
  // nowhere; after the disconnect each goes by the uplink again.
  Keys({"1"});
  See("Public IP 10.66.0.2");
  EXPECT_TRUE(WaitUntil([&] { return WhoAmIFrom("10.66.0.2") >= tunnel_asks + 3; }, 60s))
      << WhoAmIFrom("10.66.0.2") - tunnel_asks << " of three asks through the tunnel\n"
      << RequestLog() << Elevated();
  Keys({"2", "Down"});

  // Switch to another server while connected.
  Pick("de-fra-01");
  Keys({"Enter"});
  See("Switching to de-fra-01");
  ASSERT_TRUE(WaitUntil([&] { return StatusServer() == "de-fra-01"; }, 90s))
      << DumpScreen(tmux_->Screen()) << Elevated();
  See("Connected  PQ");

  // Disconnect: the UI shows it once the interface is gone; the owner's
  // tear-down (tables, status file) finishes a moment later.
  const size_t uplink_asks = WhoAmIFrom(Rig::kClientVethAddr);
  Keys({"d"});
  See("Disconnected  unprotected", 90s);
  EXPECT_TRUE(WaitUntil([&] {
    return InClientOut({"nft", "list", "tables"}).find("veltra_vpn") == std::string::npos && StatusServer().empty();
  }));
  ExpectNothingLeft("after the UI's disconnect");
  EXPECT_EQ(Connections().size(), 0u);

  // Quit: the first q closes the session log the actions opened (on Home),
  // the second quits at once since nothing is up; the terminal is the
  // shell's again.
  Keys({"1"});
  See("Disconnecting... OK");
  See("Public IP 10.200.0.2");
  EXPECT_TRUE(WaitUntil([&] { return WhoAmIFrom(Rig::kClientVethAddr) >= uplink_asks + 3; }, 60s))
      << WhoAmIFrom(Rig::kClientVethAddr) - uplink_asks << " of three asks by the uplink\n"
      << RequestLog() << Elevated();
  Keys({"q"});
  ASSERT_TRUE(WaitUntil([&] { return RowsWith(tmux_->Visible(), "Disconnecting... OK").empty(); }))
      << DumpScreen(tmux_->Screen());
  Keys({"q"});
  See("[exit 0]");
  EXPECT_TRUE(tmux_->CursorVisible());
  auto alt = tmux_->Cmd({"display", "-p", "-t", "e2e", "#{alternate_on}"});
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->out, "0\n");
}

}  // namespace
}  // namespace veltra::testing

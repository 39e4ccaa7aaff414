// End-to-end: the built program over pipes and on a pseudo-terminal,
// compared byte for byte.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/openssl_config.h"
#include "testing/support/support.h"
#include "veltra-vpn/cli_testing.h"
#include "veltra-vpn/command_table.h"
#include "veltra/build_settings.h"

namespace veltra::cmd {
namespace {

using clitest::CliResult;
using clitest::CliRun;
using clitest::RunCli;
using Env = std::map<std::string, std::string>;

// No sbin directories: every run cleans up after a crashed connect, and the
// tests must not have it run nft on the machine's ruleset.
const std::string kPath = "/usr/bin:/bin";

// What suggested command lines put before the program's name for the
// child, which runs with kPath.
std::string ElevationPrefix() {
  if (geteuid() == 0) return "";
  for (const char* name : {"sudo", "doas", "pkexec"}) {
    for (const char* dir : {"/usr/bin", "/bin"}) {
      if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(name) + " ";
    }
  }
  return "";
}

std::string UsagePlain() {
  return "  Veltra VPN - Post-Quantum Encrypted\n"
         "\n"
         "Usage veltra-vpn <command> [options]\n"
         "\n"
         "App\n"
         "  (no command)        Open the full-screen app (alias: tui)\n"
         "\n"
         "Tunnel\n"
         "  connect [server]    Connect to VPN (alias: up)\n"
         "  disconnect          Tear it down, and clear a kill switch left armed (alias: down)\n"
         "  status [--watch]    Show connection status & stats\n"
         "\n"
         "This machine\n"
         "  uninstall           Remove Veltra VPN from this machine (--purge also removes your settings)\n"
         "\n"
         "Everything else\n"
         "  Servers, account, settings, split tunnelling, passkeys, the recovery\n"
         "  phrase and the warrant canary are panes in the app: run `veltra-vpn`.\n"
         "\n"
         "Examples\n"
         "  veltra-vpn                       # Open the app (panes, map, palette)\n"
         "  veltra-vpn connect               # Quick connect (lowest load)\n"
         "  veltra-vpn connect us-nyc        # Connect to specific server\n"
         "  veltra-vpn connect --multihop    # 3-hop onion routing\n"
         "  veltra-vpn connect -i            # Pick a server from the list\n"
         "  veltra-vpn status --watch        # Live status panel\n"
         "  veltra-vpn disconnect            # Tear the tunnel down\n"
         "  " +
         ElevationPrefix() + "veltra-vpn split run firefox  # Launch an app outside the tunnel\n";
}

const std::string kFirstRunPlain =
    "\n  First run\n"
    "  veltra-vpn  opens the app; sign in or create an account on the Settings pane\n"
    "\n  It needs a terminal it can take over - over a pipe there is nothing to draw.\n";

std::string VersionPlain() {
  return "\n"
         "  Veltra VPN 2.0.0 [PQ]\n"
         "  Post-quantum encrypted VPN - WireGuard + Post-Quantum\n"
         "\n"
         "  Web      " +
         std::string(settings::kWebSite) + "\n" + "  Privacy  " + std::string(settings::kPrivacyUrl) + "\n\n";
}

std::string MovedPlain(const std::string& word, const std::string& pane, const std::string& extra = "") {
  std::string s = "\n  veltra-vpn " + word + " is part of the app now.\n  Run veltra-vpn and open " + pane + "\n\n";
  if (!extra.empty()) s += "  " + extra + "\n";
  return s + "\n";
}

const std::string kPause = "\n  Press Enter to return to the app \n";
const std::string kNeedsTerminal = "The app needs an interactive terminal. See: veltra-vpn help";

// A home of the tests' own, so the settings and token files of the machine
// running them never count.
const std::filesystem::path& TestHome() {
  static veltra::testing::TempDir home;
  return home.path();
}

CliResult Cli(std::vector<std::string> args, Env env = {}, std::string in = "") {
  CliRun r;
  r.args = std::move(args);
  r.env = std::move(env);
  r.env.emplace("PATH", kPath);
  r.env.emplace("HOME", TestHome().string());
  r.stdin_data = std::move(in);
  return RunCli(r);
}

TEST(CliTest, VersionAndHelpWords) {
  for (const char* w : {"version", "-v", "--version"}) {
    CliResult r = Cli({w});
    EXPECT_EQ(r.out, VersionPlain()) << w;
    EXPECT_EQ(r.err, "") << w;
    EXPECT_EQ(r.status, 0) << w;
  }
  for (const char* w : {"help", "-h", "--help"}) {
    CliResult r = Cli({w});
    EXPECT_EQ(r.out, UsagePlain()) << w;
    EXPECT_EQ(r.err, "") << w;
    EXPECT_EQ(r.status, 0) << w;
  }
}

// connect's usage comes before its checks (root, the lock, sign-in) for
// -h or --help anywhere among its words, the value of --exit-server too.
TEST(CliTest, ConnectUsageComesFirst) {
  const std::string usage =
      "Usage: veltra-vpn connect [server] [--multihop|-m] [--exit-server <id>] [--interactive|-i]\n"
      "  no server = quick-connect to the lowest-load server\n"
      "  -i        = pick a server from the live list\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"connect", "--help"},
                                             {"up", "-h"},
                                             {"connect", "--bogus", "de-1", "--help"},
                                             {"connect", "--exit-server", "-h"}}) {
    std::string words;
    for (const std::string& w : args) words += " " + w;
    SCOPED_TRACE(words);
    CliResult r = Cli(args);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// -h or --help right after any command word (or after split's "run")
// prints that command's usage and does nothing else: no tool runs beyond
// what every start runs (as root, the clean-up after a crashed run, which
// `version` shows), nothing is written to the settings, and the status
// is 0 even where the command itself ends with 1.
TEST(CliTest, HelpAfterACommandWordPrintsItsUsageAndDoesNothing) {
  veltra::testing::TempDir dir;
  const std::filesystem::path log = dir.path() / "calls";
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  for (const char* tool : {"sudo", "doas", "pkexec", "nft", "ip", "wg", "wg-quick", "resolvconf", "resolvectl",
                           "systemctl", "keyctl", "runuser", "notify-send", "xdg-open", "curl", "tput"}) {
    veltra::testing::WriteFile(bin / tool, "#!/bin/sh\necho \"${0##*/} $*\" >> " + log.string() + "\n");
    std::filesystem::permissions(bin / tool, std::filesystem::perms(0755));
  }
  const Env env = {{"PATH", bin.string() + ":" + kPath}, {"HOME", dir.path().string()}};
  const auto calls = [&](const std::vector<std::string>& args) {
    std::filesystem::remove(log);
    CliResult r = Cli(args, env);
    return std::pair{r, veltra::testing::ReadFile(log)};
  };
  const auto [version, every_start] = calls({"version"});
  ASSERT_EQ(version.status, 0);

  for (const Command& c : commandTable()) {
    std::vector<std::vector<std::string>> lines;
    for (std::string_view w : c.words) {
      for (const char* flag : {"-h", "--help"}) {
        lines.push_back({std::string(w), flag, "more"});
        if (!c.subword.empty()) lines.push_back({std::string(w), std::string(c.subword), flag});
      }
    }
    const std::string command = "veltra-vpn " + std::string(c.usage.substr(0, c.usage.find(' ')));
    std::string first;
    for (const auto& args : lines) {
      std::string words;
      for (const std::string& w : args) words += " " + w;
      SCOPED_TRACE(words);
      const auto [r, seen] = calls(args);
      EXPECT_NE(r.out.find(command), std::string::npos) << r.out;
      if (first.empty()) first = r.out;
      EXPECT_EQ(r.out, first) << "every word and flag of the row prints the same";
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(seen, every_start);
      EXPECT_FALSE(std::filesystem::exists(dir.path() / ".config")) << "settings were written";
    }
  }
  EXPECT_EQ(Cli({"disconnect", "--help"}, env).out,
            "Usage: veltra-vpn disconnect\n  Tear it down, and clear a kill switch left armed (alias: down)\n");

  // Later on the line the flags are the command's: split's moved note for
  // a word that is not "run", the app's refusal for `app` over a pipe.
  EXPECT_EQ(Cli({"split", "add", "--help"}, env).status, 1);
  EXPECT_EQ(Cli({"app", "x", "--help"}, env).err, "Error: " + kNeedsTerminal + "\n");
}

TEST(CliTest, BareCommandOverAPipePrintsUsageAndFirstRunWithoutPausing) {
  // No token file: the first-run hint follows and the status is 0; the
  // hand-off never pauses the bare command.
  for (const Env& env : {Env{}, Env{{"VELTRA_TUI_HANDOFF", "1"}}}) {
    CliResult r = Cli({}, env);
    EXPECT_EQ(r.out, UsagePlain() + kFirstRunPlain);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// On a terminal whose type can't draw the app the bare command says so,
// and how to run the plain commands there, instead of blaming a pipe.
TEST(CliTest, BareCommandOnATerminalThatCannotDraw) {
  veltra::testing::TempDir signed_in;
  std::filesystem::create_directories(signed_in.path() / ".config/veltra-vpn");
  std::ofstream(signed_in.path() / ".config/veltra-vpn/tokens.enc") << "x";
  const std::string firstRun =
      "\n  First run\n  veltra-vpn  opens the app; sign in or create an account on the Settings pane\n";
  const auto note = [](const std::string& type) {
    return "\n  This terminal (" + type + ") can't draw the full-screen app: open it in one\n" +
           "  that can. The plain commands work here, for example:\n    veltra-vpn status\n    " + ElevationPrefix() +
           "veltra-vpn connect [server]\n    " + ElevationPrefix() + "veltra-vpn disconnect\n";
  };
  struct Case {
    const char* what;
    Env env;
    std::string want;
    int status;
  } cases[] = {
      {"dumb, first run", {{"TERM", "dumb"}}, UsagePlain() + firstRun + note("TERM=dumb"), 0},
      {"unset, first run", {}, UsagePlain() + firstRun + note("TERM is not set"), 0},
      {"dumb, signed in", {{"TERM", "dumb"}, {"HOME", signed_in.path().string()}}, UsagePlain() + note("TERM=dumb"), 1},
  };
  for (const auto& c : cases) {
    CliRun run;
    run.env = c.env;
    run.env.emplace("PATH", kPath);
    run.env.emplace("HOME", TestHome().string());
    CliResult r = clitest::RunCliOnTerminal(run, [](pid_t, const clitest::WaitFor&, const clitest::Type&) {});
    std::string out;
    for (size_t i = 0; i < r.out.size(); ++i) {
      if (r.out.compare(i, 2, "\r\n") != 0) out += r.out[i];
    }
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

TEST(CliTest, BareCommandWithATokenFileEndsWithStatusOne) {
  veltra::testing::TempDir home;
  std::filesystem::create_directories(home.path() / ".config/veltra-vpn");
  std::ofstream(home.path() / ".config/veltra-vpn/tokens.enc") << "x";
  CliResult r = Cli({}, {{"HOME", home.path().string()}});
  EXPECT_EQ(r.out, UsagePlain());
  EXPECT_EQ(r.status, 1);
}

TEST(CliTest, UnreadableSettingsStopEveryCommand) {
  veltra::testing::TempDir home;
  // A directory where the settings file should be: it exists but cannot
  // be read as one.
  std::filesystem::create_directories(home.path() / ".config/veltra-vpn/config.json");
  for (const char* w : {"version", "login"}) {
    CliResult r = Cli({w}, {{"HOME", home.path().string()}});
    EXPECT_EQ(r.err.rfind("Error: load config: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
  // All but disconnect, which goes on with the defaults to its own checks.
  for (const char* w : {"disconnect", "down"}) {
    CliResult r = Cli({w}, {{"HOME", home.path().string()}});
    EXPECT_TRUE(r.err.starts_with("Warning: load config: read config file: ")) << r.err;
    EXPECT_NE(r.err.find("; going on with the default settings\nError: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error: load config"), std::string::npos) << r.err;
  }
}

TEST(CliTest, MovedWordsPointToTheApp) {
  const std::vector<std::pair<std::string, std::string>> moved = {
      {"login", "Settings > Sign in"},
      {"register", "Settings > Create an account"},
      {"recover", "Settings > Reset a forgotten password"},
      {"logout", "Settings > Sign out"},
      {"phrase", "Settings > Recovery phrase"},
      {"recovery-phrase", "Settings > Recovery phrase"},
      {"2fa", "Settings > two-factor authentication"},
      {"totp", "Settings > two-factor authentication"},
      {"passkeys", "Settings > Passkeys"},
      {"passkey", "Settings > Passkeys"},
      {"devices", "Settings > Devices"},
      {"account", "Settings"},
      {"upgrade", "Settings > Manage Plan"},
      {"config", "Settings"},
      {"canary", "Settings > About > Warrant canary"},
      {"privacy", "Settings > About > Privacy policy"},
      {"terms", "Settings > About > Terms of service"},
      {"support", "Settings > About > Support"},
      {"servers", "Servers"},
      {"list", "Servers"},
      {"favorites", "Servers, where f marks one"},
      {"recent", "Servers, in the RECENT block at the top"},
      {"ping", "Servers, where the latency column fills in"},
  };
  for (const auto& [word, pane] : moved) {
    CliResult r = Cli({word, "extra-arg"});
    EXPECT_EQ(r.err, MovedPlain(word, pane)) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.status, 1) << word;
  }
  const std::string split_line =
      "`" + ElevationPrefix() + "veltra-vpn split run <cmd>` still launches one outside the tunnel.";
  for (std::vector<std::string> args : {std::vector<std::string>{"split"}, {"split", "list"}, {"split", "RUN"}}) {
    CliResult r = Cli(args);
    EXPECT_EQ(r.err, MovedPlain("split", "Settings > Compatibility settings > Split tunnelling", split_line))
        << args.size();
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CliTest, DeleteAccountAndUnknownWords) {
  CliResult r = Cli({"delete-account"});
  EXPECT_EQ(r.err, "\n  Deleting your VPN data is done on your account page:\n  " + std::string(settings::kWebApp) +
                       "/app/config/account\n\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  // Words are compared exactly: a capital letter makes a word unknown.
  for (const char* w : {"Connect", "VERSION", "nonsense", ""}) {
    r = Cli({w});
    EXPECT_EQ(r.err, "Unknown command: " + std::string(w) + "\n\n") << w;
    EXPECT_EQ(r.out, UsagePlain()) << w;
    EXPECT_EQ(r.status, 1) << w;
  }
}

// Text from the command line never reaches the terminal raw.
TEST(CliTest, ArgumentsArePrintedWithoutTheirControlBytes) {
  CliResult r =
      Cli({"\x1b]0;pwned\x07\xc2\x9b"
           "2J\xff"});
  EXPECT_EQ(r.err, "Unknown command: ]0;pwned2J\xef\xbf\xbd\n\n");
  EXPECT_EQ(r.status, 1);
  // Ordinary text, Unicode included, is printed as it is.
  r = Cli({"caf\xc3\xa9"});
  EXPECT_EQ(r.err, "Unknown command: caf\xc3\xa9\n\n");
}

// Output that could not be written makes the run fail, with the reason.
TEST(CliTest, AWriteErrorOnStandardOutputIsAFailure) {
  CliRun run;
  run.args = {"version"};
  run.env = {{"PATH", kPath}, {"HOME", TestHome().string()}};
  run.stdout_path = "/dev/full";
  CliResult r = RunCli(run);
  EXPECT_EQ(r.err, "Error: write standard output: no space left on device\n");
  EXPECT_EQ(r.status, 1);
}

// Started with standard output and error closed, the program puts
// /dev/null there before it opens anything, so no descriptor of its own
// (the signal hub's pipe) can end up as standard error.
TEST(CliTest, ClosedStandardStreamsAreNeverReused) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const std::string home = "HOME=" + TestHome().string();
  const pid_t pid = fork();
  if (pid == 0) {
    clitest::IsolateFromTheHost();
    dup2(in[0], 0);
    close(1);
    close(2);
    const char* argv[] = {VELTRA_CLI_PATH, "version", nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", "VELTRA_TUI_HANDOFF=1", home.c_str(), nullptr};
    execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    _exit(127);
  }
  close(in[0]);
  // The hand-off pause reads a line: the program then waits in read(0).
  const std::string proc = "/proc/" + std::to_string(pid);
  const bool waiting = veltra::testing::WaitUntil([&] {
    std::ifstream sc(proc + "/syscall");
    std::string nr, fd;
    return (sc >> nr >> fd) && nr == "0" && fd == "0x0";
  });
  std::map<int, std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator(proc + "/fd")) {
    fds[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path()).string();
  }
  (void)!write(in[1], "\n", 1);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(waiting) << "never reached the pause";
  EXPECT_EQ(fds[1], "/dev/null");
  EXPECT_EQ(fds[2], "/dev/null");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CliTest, ColourFollowsTheEnvironment) {
  const std::string k16 = "\033[94m", k256 = "\033[38;5;33m", kTrue = "\033[38;2;9;107;222m";
  auto coloured = [](const std::string& brand) {
    return "\n  " + brand + "veltra-vpn login\033[0m is part of the app now.\n  Run " + brand +
           "veltra-vpn\033[0m and open \033[1mSettings > Sign in\033[0m\n\n\n";
  };
  const std::string plain = MovedPlain("login", "Settings > Sign in");
  struct Case {
    const char* name;
    Env env;
    std::string want;
  } cases[] = {
      {"pipe", {{"TERM", "xterm-256color"}}, plain},
      {"always", {{"VELTRA_COLOR", "always"}}, coloured(k16)},
      {"always, 256", {{"VELTRA_COLOR", "ALWAYS"}, {"TERM", "screen-256color"}}, coloured(k256)},
      {"always, true colour", {{"VELTRA_COLOR", "always"}, {"COLORTERM", "24bit"}}, coloured(kTrue)},
      {"always beats NO_COLOR", {{"VELTRA_COLOR", "always"}, {"NO_COLOR", "1"}}, coloured(k16)},
      {"never", {{"VELTRA_COLOR", "never"}}, plain},
      {"force beats never", {{"VELTRA_COLOR", "never"}, {"CLICOLOR_FORCE", "1"}}, coloured(k16)},
      {"force 0", {{"CLICOLOR_FORCE", "0"}}, plain},
  };
  for (const auto& c : cases) {
    CliResult r = Cli({"login"}, c.env);
    EXPECT_EQ(r.err, c.want) << c.name;
  }
  // The fatal line colours only its prefix.
  CliResult r = Cli({"app"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(r.err, "\033[91mError: \033[0m" + kNeedsTerminal + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CliTest, AppNeedsATerminal) {
  for (const char* w : {"app", "tui"}) {
    CliResult r = Cli({w});
    EXPECT_EQ(r.err, "Error: " + kNeedsTerminal + "\n") << w;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CliTest, AppRefusesToRunRaisedToRoot) {
  VELTRA_REQUIRE_ROOT();
  CliResult r = Cli({"app"}, {{"SUDO_USER", "nobody"}});
  EXPECT_EQ(r.err,
            "Error: Do not raise the app to root. Start it as nobody \u2014 it asks for a password only when "
            "connecting.\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CliTest, HandoffPausesAndLogsFatalErrors) {
  veltra::testing::TempDir dir;
  const std::string log = (dir.path() / "tui-session.log").string();
  { std::ofstream(log) << "earlier line\n"; }
  const Env on = {{"VELTRA_TUI_HANDOFF", "1"}, {"VELTRA_TUI_LOG", log}, {"CLICOLOR_FORCE", "1"}};

  CliResult r = Cli({"app"}, on, "\n");
  EXPECT_EQ(r.err, "\033[91mError: \033[0m" + kNeedsTerminal + "\n");
  EXPECT_EQ(r.out, "\033[90m\n  Press Enter to return to the app \033[0m\n");
  EXPECT_EQ(r.status, 1);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly one line appended, never coloured.
  EXPECT_EQ(text, "earlier line\nError: " + kNeedsTerminal + "\n");

  // Every dispatched command pauses; end of input counts as Enter.
  const Env plain_on = {{"VELTRA_TUI_HANDOFF", "1"}};
  r = Cli({"version"}, plain_on);
  EXPECT_EQ(r.out, VersionPlain() + kPause);
  EXPECT_EQ(r.status, 0);
  r = Cli({"login"}, plain_on, "\n");
  EXPECT_EQ(r.out, kPause);
  EXPECT_EQ(r.status, 1);
  r = Cli({"delete-account"}, plain_on, "\n");
  EXPECT_EQ(r.out, kPause);
  EXPECT_EQ(r.status, 1);
  r = Cli({"nonsense"}, plain_on, "\n");
  EXPECT_EQ(r.out, UsagePlain() + kPause);
  EXPECT_EQ(r.status, 1);
}

TEST(CliTest, HandoffIsOnlyForExactlyOne) {
  veltra::testing::TempDir dir;
  const std::string log = (dir.path() / "log").string();
  for (const char* v : {"true", "yes", "01", ""}) {
    CliResult r = Cli({"app"}, {{"VELTRA_TUI_HANDOFF", v}, {"VELTRA_TUI_LOG", log}});
    EXPECT_EQ(r.out, "") << v;
    EXPECT_EQ(r.status, 1) << v;
    EXPECT_FALSE(std::filesystem::exists(log)) << v;
  }
}

// The log path comes from the environment and may be written as root: a
// symbolic link is not followed and a FIFO is not opened for writing.
TEST(CliTest, HandoffLogIsOnlyARegularFile) {
  veltra::testing::TempDir dir;
  const auto target = dir.path() / "target";
  { std::ofstream(target) << "keep\n"; }
  const auto link = dir.path() / "link";
  std::filesystem::create_symlink(target, link);
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const auto& path : {link, fifo}) {
    CliResult r = Cli({"app"}, {{"VELTRA_TUI_HANDOFF", "1"}, {"VELTRA_TUI_LOG", path.string()}}, "\n");
    EXPECT_EQ(r.err, "Error: " + kNeedsTerminal + "\n") << path;
    EXPECT_EQ(r.status, 1) << path;
  }
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep\n");

  // Not even opened: opening a device node can act by itself (a watchdog
  // arms on open, a terminal can become the controlling one). A FIFO with
  // a reader shows an open: its read end reports a hang-up once a writer
  // has come and gone.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  CliResult r = Cli({"app"}, {{"VELTRA_TUI_HANDOFF", "1"}, {"VELTRA_TUI_LOG", fifo.string()}}, "\n");
  EXPECT_EQ(r.status, 1);
  pollfd pfd{reader, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 0), 0) << "the FIFO was opened for writing";
  close(reader);

  // A missing log is created, private.
  const auto fresh = dir.path() / "fresh.log";
  r = Cli({"app"}, {{"VELTRA_TUI_HANDOFF", "1"}, {"VELTRA_TUI_LOG", fresh.string()}}, "\n");
  std::ifstream fresh_in(fresh);
  std::string fresh_text((std::istreambuf_iterator<char>(fresh_in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(fresh_text, "Error: " + kNeedsTerminal + "\n");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Root working for a user writes the launcher's log with that user's
// rights only: a folder on the way that is a link to root's files leads
// nowhere, and the log it creates is the user's.
TEST(CliTest, HandoffLogAsRootForAUserIsWrittenWithTheirRights) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto roots = dir.path() / "roots";
  const auto users = dir.path() / "users";
  std::filesystem::create_directories(roots);
  std::filesystem::permissions(roots, std::filesystem::perms(0700));
  std::filesystem::create_directories(users);
  ASSERT_EQ(chown(users.c_str(), 65534, 65534), 0);
  std::filesystem::create_directory_symlink(roots, users / "logs");
  const Env as_nobody = {{"VELTRA_TUI_HANDOFF", "1"}, {"SUDO_USER", "nobody"}, {"SUDO_UID", "65534"}};
  const std::string raised =
      "Error: Do not raise the app to root. Start it as nobody \u2014 it asks for a password only "
      "when connecting.\n";

  Env env = as_nobody;
  env["VELTRA_TUI_LOG"] = (users / "logs" / "tui-session.log").string();
  CliResult r = Cli({"app"}, env, "\n");
  EXPECT_EQ(r.err, raised);
  EXPECT_TRUE(std::filesystem::is_empty(roots)) << "root wrote through the user's link";

  env["VELTRA_TUI_LOG"] = (users / "tui-session.log").string();
  r = Cli({"app"}, env, "\n");
  EXPECT_EQ(r.err, raised);
  struct stat st {};
  ASSERT_EQ(stat((users / "tui-session.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

// An ordinary user gets the elevated command line to type, or the reason
// there is none.
TEST(CliTest, TunnelCommandsRequireRoot) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto with_doas = dir.path() / "with-doas";
  const auto empty = dir.path() / "empty";
  std::filesystem::create_directories(with_doas);
  std::filesystem::create_directories(empty);
  std::filesystem::permissions(with_doas, std::filesystem::perms(0755));
  std::filesystem::permissions(empty, std::filesystem::perms(0755));
  { std::ofstream(with_doas / "doas") << "#!/bin/sh\nexit 1\n"; }
  std::filesystem::permissions(with_doas / "doas", std::filesystem::perms(0755));
  // A copy the other user can reach whatever the build tree's modes are.
  const auto program = veltra::testing::CopyForOthers(VELTRA_CLI_PATH, dir.path());
  ASSERT_FALSE(program.empty());

  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string want;
  } cases[] = {
      {{"connect", "us-nyc"},
       with_doas.string(),
       "Error: This command requires root privileges. Run: doas veltra-vpn connect us-nyc\n"},
      {{"up", "--exit-server", "de-fra"},
       with_doas.string(),
       "Error: This command requires root privileges. Run: doas veltra-vpn up --exit-server de-fra\n"},
      {{"disconnect"},
       empty.string(),
       "Error: This command requires root privileges. no privilege helper found: install sudo, doas or pkexec, "
       "or run as root\n"},
      {{"split", "run", "firefox"},
       with_doas.string(),
       "Error: This command requires root privileges. Run: doas veltra-vpn split run firefox\n"},
      // A --help after the program's name is the program's.
      {{"split", "run", "curl", "--help"},
       with_doas.string(),
       "Error: This command requires root privileges. Run: doas veltra-vpn split run curl --help\n"},
      // The hint repeats the arguments: their control bytes are dropped.
      {{"connect", "us\x1b[2J\x1b]0;x\x07"},
       with_doas.string(),
       "Error: This command requires root privileges. Run: doas veltra-vpn connect us[2J]0;x\n"},
  };
  for (const auto& c : cases) {
    CliRun run;
    run.program = program.string();
    run.args = c.args;
    run.env = {{"PATH", c.path}, {"HOME", dir.path().string()}};
    run.uid = 65534;
    run.gid = 65534;
    CliResult r = RunCli(run);
    EXPECT_EQ(r.err, c.want) << c.args[0];
    EXPECT_EQ(r.status, 1) << c.args[0];
  }
}

// "--" after "run" ends the options: with nothing after it there is no
// program to run. As root the privileged tools must be found; the run has
// network and mount namespaces of its own.
TEST(CliTest, SplitRunWithoutAProgramPrintsItsUsage) {
  VELTRA_REQUIRE_ROOT();
  const Env env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"split", "run"}, {"split", "run", "--"}}) {
    CliResult r = Cli(args, env);
    EXPECT_EQ(r.err, "Error: Usage: veltra-vpn split run <command> [args...]\n") << args.size();
    EXPECT_EQ(r.status, 1) << args.size();
  }
}

// A signal while a command waits for input restores the terminal (the
// cursor comes back) and the process dies by that signal.
TEST(CliTest, SignalWhileWaitingRestoresTheTerminalAndKills) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    CliRun run;
    run.args = {"version"};
    run.env = {{"TERM", "xterm"}, {"VELTRA_TUI_HANDOFF", "1"}, {"PATH", kPath}, {"HOME", TestHome().string()}};
    size_t waited_at = 0;
    CliResult r =
        clitest::RunCliOnTerminal(run, [&](pid_t pid, const clitest::WaitFor& wait_for, const clitest::Type&) {
          std::string seen = wait_for("Press Enter to return to the app");
          waited_at = seen.size();
          kill(pid, signo);
        });
    ASSERT_GT(waited_at, 0u);
    EXPECT_NE(r.out.find("Press Enter to return to the app"), std::string::npos) << signo;
    EXPECT_NE(r.out.find("\033[?25h", waited_at), std::string::npos) << signo;
    EXPECT_EQ(r.signal, signo);
  }
}

// A switch request (SIGUSR1) or a closed pipe (SIGPIPE) never ends a
// command, whatever it is doing.
TEST(CliTest, UserSignalAndPipeSignalAreHarmless) {
  CliRun run;
  run.args = {"version"};
  run.env = {{"TERM", "xterm"}, {"VELTRA_TUI_HANDOFF", "1"}, {"PATH", kPath}, {"HOME", TestHome().string()}};
  CliResult r =
      clitest::RunCliOnTerminal(run, [&](pid_t pid, const clitest::WaitFor& wait_for, const clitest::Type& type) {
        wait_for("Press Enter to return to the app");
        kill(pid, SIGUSR1);
        kill(pid, SIGPIPE);
        type("\r");
      });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
}

// A wait for text the program never shows ends with the terminal, not at
// its limit: with the limit far beyond the test's own time limit, a wait
// that went on polling a terminal nobody holds would fail the test by
// running out of time.
TEST(CliTest, AWaitForTextEndsWhenTheTerminalDoes) {
  CliRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "echo gone"};
  run.wait_limit = std::chrono::hours(24);
  std::string first, again;
  CliResult r = clitest::RunCliOnTerminal(run, [&](pid_t, const clitest::WaitFor& wait_for, const clitest::Type&) {
    first = wait_for("never shown");
    again = wait_for("never shown");
  });
  EXPECT_NE(first.find("gone"), std::string::npos) << first;
  EXPECT_EQ(first.find("never shown"), std::string::npos) << first;
  EXPECT_EQ(again, first);
  EXPECT_EQ(r.status, 0);
}

// A root run takes OpenSSL's configuration from the system's file at its
// start, before anything can touch OpenSSL, so the files the environment
// names are never read: OpenSSL reads its configuration once per process,
// and a command that goes on to use OpenSSL finds it read.
TEST(CliTest, OpenSSLConfigurationIsTheSystems) {
  VELTRA_REQUIRE_ROOT();
  const auto reads = testing::WatchOpenSSLConfigReads(
      {VELTRA_CLI_PATH, "version"}, {"PATH=" + kPath, "HOME=" + TestHome().string()}, clitest::IsolateFromTheHost);
  ASSERT_EQ(reads.error, "");
  EXPECT_EQ(reads.status, 0);
  EXPECT_TRUE(reads.system);
  EXPECT_FALSE(reads.named);
  EXPECT_FALSE(reads.named_module);
}

}  // namespace
}  // namespace veltra::cmd

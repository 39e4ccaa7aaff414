// The fixture of the end-to-end runs of the built program as root in the
// rig's client namespace against the local account API in the server
// namespace, whose WireGuard hook makes every connection a peer of the
// rig's server. Each client run gets a mount namespace with a private /run
// and a cgroup2 hierarchy of its own (a scratch cgroup of the test), so the
// status file, the runtime directory and the split-tunnel cgroup never
// touch the host's.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/tokens.h"
#include "core/files.h"
#include "core/process.h"
#include "testing/rig/rig.h"
#include "testing/rig/scratch_cgroup.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"
#include "testing/support/throwaway_user.h"
#include "testing/support/tmux.h"

namespace veltra::testing {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A counter table of the test's own in the server namespace, removed after.
class ServerCounters {
 public:
  ServerCounters(const Rig& rig, std::string name, const std::string& chain) : rig_(rig), name_(std::move(name)) {
    auto r = rig_.InServer({"nft", "-f", "-"},
                           {.stdin_data = "table inet " + name_ + " {\n" + chain + "}\n", .combine_output = true});
    error_ = !r ? r.error().Message() : r->Ok() ? "" : r->out;
  }
  ~ServerCounters() { (void)rig_.InServer({"nft", "delete", "table", "inet", name_}); }
  const std::string& error() const { return error_; }
  // Every counter of the table, read at one moment.
  std::map<std::string, long> Read() const {
    std::map<std::string, long> out;
    auto r = rig_.InServer({"nft", "list", "table", "inet", name_});
    std::istringstream in(r ? r->out : "");
    for (std::string line; std::getline(in, line);) {
      const auto p = line.find("packets "), c = line.find("comment \"");
      if (p == std::string::npos || c == std::string::npos) continue;
      const auto end = line.find('"', c + 9);
      out[line.substr(c + 9, end - c - 9)] = std::strtol(line.c_str() + p + 8, nullptr, 10);
    }
    return out;
  }

 private:
  const Rig& rig_;
  std::string name_;
  std::string error_;
};

// Enters the rig's namespace `ns` on the calling thread (its sockets are
// made there from then on).
inline bool EnterNetns(const char* ns) {
  core::Fd fd(::open(fmt::format("/run/netns/{}", ns).c_str(), O_RDONLY | O_CLOEXEC));
  return fd && ::setns(fd.get(), CLONE_NEWNET) == 0;
}

class ConnectE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!IsRoot() || !TestService::Unavailable().empty()) return;
    rig_ = new Rig;
    if (!rig_->SetupError().empty()) return;
    ServiceOptions o;
    o.host = Rig::kApiAddr;
    o.port = Rig::kApiPort;
    o.prefix = {"ip", "netns", "exec", Rig::kServerNs};
    o.extra_args = {"--wg-interface", Rig::kServerInterface, "--wg-endpoint",
                    std::string(Rig::kServerVethAddr) + ":" + std::to_string(Rig::kServerPort), "--stealth-port"};
    svc_ = new TestService(o);
  }
  static void TearDownTestSuite() {
    delete svc_;
    delete rig_;
    svc_ = nullptr;
    rig_ = nullptr;
  }

  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TEST_SERVICE();
    for (const char* tool : {"wg-quick", "wireguard-go", "nft", "unshare", "nsenter", "resolvconf"}) {
      VELTRA_REQUIRE_TOOL(tool);
    }
    ASSERT_NE(rig_, nullptr);
    ASSERT_EQ(rig_->SetupError(), "");
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    ASSERT_TRUE(svc_->Reset()) << svc_->error();
    // One home for the whole suite, signed in once.
    if (home_.empty()) {
      home_ = suite_dir_.path() / "home";
      fs::create_directories(home_ / ".config" / "veltra-vpn");
      fs::permissions(home_ / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
      // Signed in: any token this service did not issue counts for its
      // default account.
      setenv("HOME", home_.c_str(), 1);
      ASSERT_TRUE(config::SaveTokens({"at-e2e", "rt-e2e"}));
    }
    WriteConfig(R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"})");
  }

  void TearDown() override {
    if (owner_ > 0) {
      kill(owner_, SIGKILL);
      waitpid(owner_, nullptr, 0);
      owner_ = -1;
    }
  }

  void WriteConfig(const std::string& json) { std::ofstream(home_ / ".config" / "veltra-vpn" / "config.json") << json; }

  // The shell lines that give a client run its private /run (the rig's
  // resolvconf state stays shared, so wg-quick's DNS line works as on a
  // host), the test's scratch cgroup as its cgroup2 hierarchy, and its home.
  std::string Prelude() const {
    const std::string keep = (tmp_.path() / "resolvconf").string();
    return "set -e; " + cgroup_.MountScript() + "mkdir -p " + keep + "; mount --bind /run/vlt-cli-resolvconf " + keep +
           "; mount -t tmpfs -o mode=0755 tmpfs /run; mkdir -p /run/vlt-cli-resolvconf; mount --bind " + keep +
           " /run/vlt-cli-resolvconf; set +e; export HOME=" + home_.string() + " VVPN=" VELTRA_CLI_PATH "; ";
  }

  std::vector<std::string> InPrivateRun(const std::string& script) const {
    return {"ip",      "netns", "exec", Rig::kClientNs,    "unshare", "--mount", "--propagation",
            "private", "sh",    "-c",   Prelude() + script};
  }

  // A client run that ends by itself; `script` sees $VVPN.
  core::RunResult Client(const std::string& script) const {
    auto r = core::Run(InPrivateRun(script), {.combine_output = true, .timeout = milliseconds(60000)});
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? *r : core::RunResult{};
  }

  // Starts the owner: `veltra-vpn connect ARGS` with its output in a log;
  // `before` is shell text run first ("export NAME=value; ").
  void StartOwner(const std::string& args, const std::string& before = "") {
    log_ = tmp_.path() / "owner.log";
    auto pid = core::Start(InPrivateRun(before + "exec \"$VVPN\" connect " + args + " >" + log_.string() + " 2>&1"),
                           {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    ASSERT_TRUE(pid) << pid.error().Message();
    owner_ = *pid;
    AwaitConnected(milliseconds(30000));
  }

  // Waits for the owner started last to print "Connected." in its log,
  // and fails the test when it ends before that or the wait runs out.
  void AwaitConnected(milliseconds limit) {
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log_).find("Connected.") != std::string::npos || !Alive(); }, limit))
        << "owner output:\n"
        << ReadFile(log_);
    ASSERT_TRUE(Alive()) << "owner ended early:\n" << ReadFile(log_);
  }

  bool Alive() const {
    if (owner_ <= 0) return false;
    return waitpid(owner_, nullptr, WNOHANG) == 0;
  }

  // Runs a command in the owner's namespaces (its private /run included).
  core::RunResult AtOwner(const std::string& script, milliseconds limit = milliseconds(60000)) const {
    auto r = core::Run({"nsenter", "-t", std::to_string(owner_), "-m", "-n", "sh", "-c",
                        "export HOME=" + home_.string() + " VVPN=" VELTRA_CLI_PATH "; " + script},
                       {.combine_output = true, .timeout = limit});
    return r ? *r : core::RunResult{.out = r.error().Message()};
  }

  std::string InClientOut(std::vector<std::string> argv) const {
    auto r = rig_->InClient(std::move(argv), {.combine_output = true});
    return r ? r->out : r.error().Message();
  }

  // What a run may leave behind in the client namespace: our tables,
  // wg-quick's table and rules, the interface.
  void ExpectNothingLeft(const std::string& context) const {
    const std::string tables = InClientOut({"nft", "list", "tables"});
    EXPECT_EQ(tables.find("veltra_vpn"), std::string::npos) << context << ": nft tables:\n" << tables;
    EXPECT_EQ(tables.find("wg-quick"), std::string::npos) << context << ": nft tables:\n" << tables;
    const std::string link = InClientOut({"ip", "link", "show", "veltravpn0"});
    EXPECT_NE(link.find("does not exist"), std::string::npos) << context << ": interface:\n" << link;
    const std::string rules = InClientOut({"ip", "rule", "show"});
    EXPECT_EQ(rules.find("51820"), std::string::npos) << context << ": ip rules:\n" << rules;
  }

  std::vector<std::string> Connections() const {
    std::vector<std::string> ids;
    auto j = nlohmann::json::parse(svc_->StateJson(), nullptr, false);
    if (j.is_object() && j.contains("connections")) {
      for (const auto& c : j["connections"]) ids.push_back(c.value("connection_id", ""));
    }
    return ids;
  }

  static inline Rig* rig_ = nullptr;
  static inline TestService* svc_ = nullptr;
  static inline TempDir suite_dir_;
  static inline fs::path home_;
  TempDir tmp_;
  ScratchCgroup cgroup_;
  fs::path log_;
  pid_t owner_ = -1;
};

// The field `key` of one "wg show IF dump" peer line (public key first).
inline std::string PeerField(const std::string& dump, const std::string& public_key, int field) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream cols(line);
    std::vector<std::string> f;
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() >= 8 && f[0] == public_key && field < static_cast<int>(f.size())) return f[field];
  }
  return "";
}

}  // namespace veltra::testing

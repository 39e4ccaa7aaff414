// What the end-to-end benchmarks share: the namespace rig, the local account
// API in its server namespace (every connection a peer of the rig's
// WireGuard server), a home with the tokens and settings, and the shell that
// gives a client run its private /run in the client namespace. One world per
// benchmark program.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/tokens.h"
#include "testing/rig/rig.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"

namespace veltra::testing {

struct World {
  Rig rig;
  std::unique_ptr<TestService> svc;
  TempDir dir;
  std::filesystem::path home;
  std::string error;

  World() {
    if (!rig.SetupError().empty()) {
      error = rig.SetupError();
      return;
    }
    ServiceOptions o;
    o.host = Rig::kApiAddr;
    o.port = Rig::kApiPort;
    o.prefix = {"ip", "netns", "exec", Rig::kServerNs};
    o.extra_args = {"--wg-interface", Rig::kServerInterface, "--wg-endpoint",
                    std::string(Rig::kServerVethAddr) + ":" + std::to_string(Rig::kServerPort), "--stealth-port"};
    svc = std::make_unique<TestService>(o);
    if (!svc->ok()) {
      error = svc->error();
      return;
    }
    namespace fs = std::filesystem;
    home = dir.path() / "home";
    fs::create_directories(home / ".config" / "veltra-vpn");
    fs::permissions(home / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(home / ".config" / "veltra-vpn" / "config.json")
        << R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"})";
    setenv("HOME", home.c_str(), 1);
    if (!config::SaveTokens({"at-bench", "rt-bench"})) error = "cannot save the tokens";
  }

  // Shell text that, run in a fresh mount namespace of the client
  // namespace, mounts a private /run (keeping the rig's resolvconf state, so
  // wg-quick's DNS line works as on a host) and sets HOME.
  std::string Prelude() const {
    const std::string keep = (dir.path() / "resolvconf").string();
    return "set -e; mkdir -p " + keep + "; mount --bind /run/vlt-cli-resolvconf " + keep +
           "; mount -t tmpfs -o mode=0755 tmpfs /run; mkdir -p /run/vlt-cli-resolvconf; mount --bind " + keep +
           " /run/vlt-cli-resolvconf; set +e; export HOME=" + home.string() + "; ";
  }

  // The command line that runs `script` so.
  std::vector<std::string> InPrivateRun(const std::string& script) const {
    return {"ip",      "netns", "exec", Rig::kClientNs,    "unshare", "--mount", "--propagation",
            "private", "sh",    "-c",   Prelude() + script};
  }
};

// The resident memory of a process in KiB, or -1.
inline long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One world for the whole program, made on first use and taken down when
// the program ends: the rig's namespaces and its wireguard-go, the service,
// the home. A run stopped by a signal leaves them to the next rig's set-up,
// which begins by taking down what it finds.
inline World*& WorldSlot() {
  static World* w = nullptr;
  return w;
}

inline World& TheWorld() {
  World*& w = WorldSlot();
  if (w == nullptr) {
    w = new World;
    // At exit, before the statics the world uses are gone; never twice.
    std::atexit([] { delete std::exchange(WorldSlot(), nullptr); });
  }
  return *w;
}

}  // namespace veltra::testing

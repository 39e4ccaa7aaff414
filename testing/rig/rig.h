// The namespace rig for host tests: a client and a "server" network namespace
// joined by a veth pair, a userspace WireGuard peer in the server namespace
// and server-side nft counters (see rig.sh). One rig per machine at a time:
// the constructor waits for the machine-wide rig lock.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace veltra::testing {

class Rig {
 public:
  static constexpr const char* kClientNs = "vlt-cli";
  static constexpr const char* kServerNs = "vlt-srv";
  static constexpr const char* kServerVethAddr = "10.200.0.1";
  static constexpr const char* kClientVethAddr = "10.200.0.2";
  static constexpr const char* kServerTunnelAddr = "10.66.0.1";
  static constexpr const char* kInternetAddr = "10.99.0.1";
  // The account API (api.veltra.test in the client's hosts file), beyond
  // the client's default route like the internet address.
  static constexpr const char* kApiAddr = "10.99.0.2";
  static constexpr int kApiPort = 8443;
  static constexpr const char* kServerInterface = "vltsrv0";
  static constexpr int kServerPort = 51820;

  Rig();
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Empty when the rig came up; otherwise what went wrong.
  const std::string& SetupError() const { return setup_error_; }
  const std::string& Dir() const { return dir_; }

  // Runs a program in the client / server namespace (ip netns exec).
  core::Result<core::RunResult> InClient(std::vector<std::string> argv, core::RunOptions opts = {}) const;
  core::Result<core::RunResult> InServer(std::vector<std::string> argv, core::RunOptions opts = {}) const;

  // The packet count of a server-side counter ("in_tunnel", "outside_tunnel",
  // "dns_outside", "dns_in_tunnel", "wireguard", "api" (the API reached by
  // the uplink), "udp_outside", "spoofed"); -1 when it cannot be read. A
  // test's own counters in another server-side table are read by naming
  // that table.
  long Counter(const std::string& name, const std::string& table = "rig_observe") const;
  std::string ServerPublicKey() const;
  // Adds a peer to the server's WireGuard interface.
  core::Status AddPeer(const std::string& public_key, const std::string& psk, const std::string& allowed_ip) const;
  // True when a TCP connection from the client namespace to host:port
  // succeeds within `seconds`.
  bool ClientTcpConnects(const std::string& host, int port, int seconds = 2) const;

 private:
  int lock_fd_ = -1;
  std::string dir_;
  std::string setup_error_;
};

}  // namespace veltra::testing

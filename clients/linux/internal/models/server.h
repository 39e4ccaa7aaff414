// The VPN server list as the API serves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace veltra::models {

// One VPN server.
struct ServerInfo {
  std::string ID;
  std::string Location;  // two-letter country code
  std::string City;
  double Load = 0;  // fraction: 0.5 is half loaded
  int64_t ActivePeers = 0;
  bool PQEnabled = false;
  bool P2PEnabled = false;
  bool Online = false;
  std::string PublicIP;
  int64_t ObfuscationPort = 0;  // 0 when the server has none

  // The location upper-cased when it is exactly two bytes, else "--".
  std::string CountryCode() const;
  // The load in percent, truncated toward zero.
  int64_t LoadPercent() const;
  // The port the latency probe times: the obfuscation port, else 443.
  int64_t ProbePort() const;

  bool operator==(const ServerInfo&) const = default;
};

struct ServerListResponse {
  std::vector<ServerInfo> Servers;
  int64_t Count = 0;

  bool operator==(const ServerListResponse&) const = default;
};

core::Json ToJson(const ServerInfo& v);
core::Status FromJson(const core::Json& j, ServerInfo& v);
core::Json ToJson(const ServerListResponse& v);
core::Status FromJson(const core::Json& j, ServerListResponse& v);

}  // namespace veltra::models

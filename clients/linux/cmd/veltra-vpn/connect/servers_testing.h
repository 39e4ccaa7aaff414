// A server list for tests: it always answers with the servers it was made
// of.
#pragma once

#include <vector>

#include "core/error.h"
#include "models/server.h"
#include "veltra-vpn/connect/servers.h"

namespace veltra::cmd {

inline ServerList ServersOf(std::vector<models::ServerInfo> v) {
  return [v = std::move(v)] { return core::Result<std::vector<models::ServerInfo>>(v); };
}

}  // namespace veltra::cmd

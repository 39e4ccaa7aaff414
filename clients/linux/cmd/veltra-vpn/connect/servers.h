// Look-ups in the API's server list that connect makes. None of them fails:
// a list that cannot be fetched means "not found", no pick, or a name built
// without the looked-up city.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "models/server.h"

namespace veltra::api {
class Client;
}

namespace veltra::cmd {

struct Services;

using ServerList = std::function<core::Result<std::vector<models::ServerInfo>>()>;
// The list of this API client.
ServerList apiServerList(api::Client& client);

// The server with exactly this identifier, online or not.
std::optional<models::ServerInfo> findServerByID(const ServerList& list, const std::string& id);
// Identifier and city of the online server with the lowest load (the first
// in list order among equals), or two empty texts.
std::pair<std::string, std::string> pickLowestLoadServer(const ServerList& list);
// "City [id]", the bare id, or the city; the city is looked up when the
// answer had none. `id` empty: `fallback_id` is used.
std::string serverDisplayName(const ServerList& list, const std::string& id, const std::string& city,
                              const std::string& fallback_id);

// The numbered picker behind connect -i; ends the run when no server is
// chosen.
std::string pickServerInteractive(Services& services);

}  // namespace veltra::cmd

/*
 * Each look-up calls the list function once and searches that answer, so nothing is cached and two
 * look-ups on an API-backed list mean two fetches. Results are copied out, because the fetched
 * vector ends with the call.
 */
#include "veltra-vpn/connect/servers.h"

#include "api/client.h"

namespace veltra::cmd {

// Captures the client by reference: it must outlive the returned function and its copies.
ServerList apiServerList(api::Client& client) {
  return [&client] { return client.GetServers(); };
}

std::optional<models::ServerInfo> findServerByID(const ServerList& list, const std::string& id) {
  auto servers = list();
  if (!servers) return std::nullopt;
  for (const auto& s : *servers) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

std::pair<std::string, std::string> pickLowestLoadServer(const ServerList& list) {
  auto servers = list();
  if (!servers) return {};
  const models::ServerInfo* best = nullptr;
  for (const auto& s : *servers) {
    if (!s.Online) continue;
    // Strict less-than keeps the earlier of equals.
    if (best == nullptr || s.Load < best->Load) best = &s;
  }
  if (best == nullptr) return {};
  return {best->ID, best->City};
}

std::string serverDisplayName(const ServerList& list, const std::string& id, const std::string& city,
                              const std::string& fallback_id) {
  const std::string& use_id = id.empty() ? fallback_id : id;
  std::string use_city = city;
  // An answer that already has a city costs no fetch.
  if (use_city.empty() && !use_id.empty()) {
    if (auto s = findServerByID(list, use_id)) use_city = s->City;
  }
  if (!use_city.empty() && !use_id.empty()) return use_city + " [" + use_id + "]";
  if (!use_id.empty()) return use_id;
  return use_city;
}

}  // namespace veltra::cmd

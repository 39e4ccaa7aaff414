/*
 * Turns an API answer into the connection's public record and copies that record into the status
 * file's structure, leaving its other members alone.
 */
#include "veltra-vpn/session/published.h"

#include <fmt/format.h>

namespace veltra::cmd {

void PublishedRoute::applyTo(tunnel::PublicStatus& st) const {
  st.server_id = server_id;
  st.city = city;
  st.multi_hop = multi_hop;
  st.pq = pq;
}

PublishedRoute publishedRoute(const Grant& answer, const Route& route) {
  PublishedRoute p;
  p.pq = !answer.presharedKey().empty();
  if (const auto* m = answer.multi()) {
    p.multi_hop = true;
    p.city = routeText(*m);
    return p;
  }
  // Reached only when the answer is not multi-hop; the single-hop answer must then be present, as
  // it is dereferenced unchecked.
  const models::ConnectResponse& s = *answer.single();
  p.server_id = s.ServerID.empty() ? route.server_id : s.ServerID;
  p.city = s.City;
  return p;
}

std::string routeText(const models::MultiHopResponse& answer) {
  return fmt::format("{} -> {} -> {}", answer.EntryCountry, answer.RelayCountry, answer.ExitCountry);
}

}  // namespace veltra::cmd

/*
 * Maps the server list to and from JSON and computes the display and probe values of a server.
 * Each record has one table of key and member pairs, which ToJson and FromJson both hand to the
 * codec, so the two directions cannot disagree on a key.
 */
#include "models/server.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "models/codec.h"

namespace veltra::models {
namespace {

using codec::Keep;

// A new ServerInfo member needs an entry here, or it is neither sent nor read.
const auto kServerInfo =
    std::make_tuple(Keep("id", &ServerInfo::ID), Keep("location", &ServerInfo::Location),
                    Keep("city", &ServerInfo::City), Keep("load", &ServerInfo::Load),
                    Keep("active_peers", &ServerInfo::ActivePeers), Keep("pq_enabled", &ServerInfo::PQEnabled),
                    Keep("p2p_enabled", &ServerInfo::P2PEnabled), Keep("online", &ServerInfo::Online),
                    Keep("public_ip", &ServerInfo::PublicIP), Keep("obfuscation_port", &ServerInfo::ObfuscationPort));

const auto kServerList =
    std::make_tuple(Keep("servers", &ServerListResponse::Servers), Keep("count", &ServerListResponse::Count));

}  // namespace

std::string ServerInfo::CountryCode() const {
  // Counts bytes, so a single two-byte UTF-8 character would pass too.
  if (Location.size() != 2) return "--";
  return core::AsciiUpper(Location);
}

int64_t ServerInfo::LoadPercent() const {
  // Truncates after scaling: 0.999 becomes 99.9 and then 99, so 100 is not shown early.
  const double p = std::trunc(Load * 100);
  // A server may send any number; converting one outside int64's range
  // would be undefined, so it is clamped.
  if (std::isnan(p)) return 0;
  // The bound lies slightly below 2^63, about 9.223e18, because the largest int64 has no exact
  // double.
  if (p >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (p <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(p);
}

int64_t ServerInfo::ProbePort() const { return ObfuscationPort != 0 ? ObfuscationPort : 443; }

core::Json ToJson(const ServerInfo& v) { return codec::Encode(v, kServerInfo); }
core::Status FromJson(const core::Json& j, ServerInfo& v) { return codec::Decode(j, v, kServerInfo, "ServerInfo"); }
core::Json ToJson(const ServerListResponse& v) { return codec::Encode(v, kServerList); }
core::Status FromJson(const core::Json& j, ServerListResponse& v) {
  return codec::Decode(j, v, kServerList, "ServerListResponse");
}

}  // namespace veltra::models

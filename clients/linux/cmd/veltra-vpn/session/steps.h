// The pieces of bringing a connection up, shared by connect's road and by
// the reconnects and server switches of a running session: ask the API for
// a connection on a route with a fresh ML-KEM key, open the sealed
// pre-shared key, carry the configuration through the stealth transport,
// arm the kill switch and bring the tunnel up, and undo the last two; then
// split tunnelling, DNS blocking and padding around the tunnel. Each
// piece returns its error; what a failure means (fatal, a warning, a
// checklist state) is the caller's to say.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "config/config.h"
#include "core/error.h"
#include "models/connect.h"
#include "pqpsk/pqpsk.h"
#include "veltra-vpn/session/grant.h"

namespace veltra::cmd {

struct Services;

// Where a connection goes.
struct Route {
  bool multi_hop = false;
  // The server named, picked or chosen for the lowest load; empty lets the
  // service pick. A multi-hop request does not carry it.
  std::string server_id;
  std::string exit_server;   // multi-hop only; may be empty
  std::string exit_country;  // multi-hop only
};

// The machine's host name; empty when it cannot be read.
std::string hostName();

// The requests of a route for the WireGuard public key `public_key`, from
// the machine `device`, with `pq_public` (the ML-KEM key's public half).
models::ConnectRequest singleHopRequest(const config::Config& cfg, const Route& route, std::string_view public_key,
                                        std::string_view device, std::string_view pq_public);
models::MultiHopRequest multiHopRequest(const config::Config& cfg, const Route& route, std::string_view public_key,
                                        std::string_view device, std::string_view pq_public);

// Sends the route's request (Connect or ConnectMultiHop, with its retries)
// and returns the answer as it came.
core::Result<Grant> requestConnection(api::Client& client, const config::Config& cfg, const Route& route,
                                      std::string_view public_key, const pqpsk::Key& pq);

// Opens the answer's sealed pre-shared key with the key the request
// carried; the opened key replaces the answer's plain one.
core::Status openSealedKey(const pqpsk::Key& pq, Grant& grant);

// The resolver of a connection: the answer's, else the `dns_server`
// setting.
std::string resolverOf(const Grant& grant, const config::Config& cfg);

// Starts the stealth transport towards the answer's stealth endpoint and
// points the configuration's peer at the transport's local end. The answer
// must have a stealth endpoint.
core::Status routeThroughStealth(const Grant& grant, std::string& wg_config);

// Split tunnelling for the `split_tunnel_apps` setting.
core::Status enableSplit(Services& sv);
// The DNS-leak table, letting the connection's resolver through.
core::Status blockDNS(Services& sv, const Grant& grant);
// Cover traffic towards the answer's server.
core::Status startPadding(const Grant& grant);

// The process's own changes of its network path. Each then closes the API
// client's kept connections, after a failure too (it may have changed the
// path halfway): they went by the path before, which may lead nowhere now,
// and a request on one would wait out its whole deadline.
//
// Arms the kill switch around the answer's endpoint and resolver; the
// stealth endpoint is let through while the transport carries the tunnel,
// and `tunnel_addrs` (the answer's, and a running tunnel's that is to go
// down under these rules) leave by no other interface.
core::Status armKillSwitch(Services& sv, const Grant& grant, bool stealth,
                           const std::vector<std::string>& tunnel_addrs);
core::Status disarmKillSwitch(Services& sv);
// The tunnel up with the configuration and its connection, or down. Going
// down closes the kept connections before too, while the tunnel still
// carries their last segments. `stale_gone` runs once a stale interface
// (a dead owner's) is removed, before the new one comes up.
core::Status bringUp(Services& sv, const std::string& wg_config, const std::string& connection_id,
                     const std::function<void()>& stale_gone = {});
core::Status bringDown(Services& sv);

}  // namespace veltra::cmd

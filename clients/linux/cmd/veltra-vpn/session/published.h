// What a session makes public of its connection in the status file, built
// from the API's answer alone, the same way after connect and after every
// reconnect: readers (status, the terminal UI's Home card, a second
// connect waiting for a switch) cannot tell which of the two wrote it.
#pragma once

#include <string>

#include "models/connect.h"
#include "tunnel/public_status.h"
#include "veltra-vpn/session/grant.h"
#include "veltra-vpn/session/steps.h"

namespace veltra::cmd {

// The connection's members of the public status file.
struct PublishedRoute {
  // The server the answer names, else the route's single-hop target (a
  // waiting switch compares it with the server it asked for). A multi-hop
  // route publishes none: its request names no server, and the one it
  // came with on the command line is not on the route.
  std::string server_id;
  std::string city;  // single-hop: the answer's city; multi-hop: routeText
  bool multi_hop = false;
  bool pq = false;  // the connection has a pre-shared key

  // Sets these members of `st`; the others keep what they hold.
  void applyTo(tunnel::PublicStatus& st) const;
  bool operator==(const PublishedRoute&) const = default;
};

// The record for `answer`, a connection asked for on `route`, once its
// pre-shared key is open.
PublishedRoute publishedRoute(const Grant& answer, const Route& route);

// "ENTRY -> RELAY -> EXIT" of a multi-hop answer.
std::string routeText(const models::MultiHopResponse& answer);

}  // namespace veltra::cmd

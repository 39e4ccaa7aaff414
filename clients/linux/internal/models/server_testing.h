// A server record for tests, naming only what the test is about:
//
//   Server("de-ber-01", {.location = "DE", .city = "Berlin", .load = 0.5})
//
// Online unless told otherwise; everything not named is empty or zero.
#pragma once

#include <string>
#include <utility>

#include "models/server.h"

namespace veltra::models::testing {

struct ServerOpts {
  std::string location;
  std::string city;
  double load = 0;
  bool online = true;
  std::string ip;
};

inline ServerInfo Server(std::string id, ServerOpts o = {}) {
  ServerInfo s;
  s.ID = std::move(id);
  s.Location = std::move(o.location);
  s.City = std::move(o.city);
  s.Load = o.load;
  s.Online = o.online;
  s.PublicIP = std::move(o.ip);
  return s;
}

}  // namespace veltra::models::testing

// The owner's road once the checks have passed: from the key pair to the
// connected summary, then the wait and the teardown.
#pragma once

#include <string>

namespace veltra::config {
struct Config;
}

namespace veltra::cmd {

struct RoadPlan {
  bool multi_hop = false;
  std::string server_id;     // named or picked; may be empty
  std::string exit_server;   // multi-hop only; may be empty
  std::string exit_country;  // multi-hop only
};

// Runs the road for `plan`, supervises the session until a signal or a
// disconnect request, and tears it down. Failures end the process.
void runConnectRoad(config::Config& cfg, RoadPlan plan);

}  // namespace veltra::cmd

// The connected owner: supervision start, the wait for a signal or a
// disconnect request, and the teardown in its fixed order.
#pragma once

#include <string>

namespace veltra::config {
struct Config;
}

namespace veltra::cmd {

struct SessionStart {
  config::Config* cfg = nullptr;
  std::string private_key;
  std::string public_key;
  bool multi_hop = false;
  std::string server_id;
  std::string connection_id;
  std::string wg_config;
  bool kill_switch = false;
};

// Returns once everything the road set up has been removed.
void superviseAndTearDown(const SessionStart& start);

}  // namespace veltra::cmd

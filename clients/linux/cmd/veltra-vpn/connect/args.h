// The pure parts of the connect command: its command line, the checklist
// steps, the checklist title and the recent list. Kept apart from the road
// so they can be tested without a host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/live/list.h"
#include "veltra-vpn/common/program.h"

namespace veltra::config {
struct Config;
}

namespace veltra::cmd {

// What the words after "connect" ask for, read once for the whole run.
struct ConnectArgs {
  // Taken from every word, the value of --exit-server too, before anything
  // else happens: -h or --help anywhere asks for the usage, and --detach
  // counts only before that.
  bool help = false;
  bool detach = false;
  bool multi_hop = false;    // -m / --multihop, or implied by --exit-server
  bool interactive = false;  // -i / --interactive
  bool exit_flag = false;    // --exit-server was given with a value
  std::string exit_server;   // its value
  std::string server;        // the last bare word
  std::string unknown_flag;  // the first unknown flag, when any
  // The target a second connect hands to the running owner: the first word
  // that does not begin with "-", a flag's value too (an empty word ends the
  // search).
  std::optional<std::string> switch_target;
};

// Reads args[1..] (args[0] is the command word). `multi_hop` starts from
// the setting.
ConnectArgs parseConnectArgs(const Args& args, bool multi_hop_setting);

// connect's usage, for -h or --help among its words.
std::string connectUsageText();
void printConnectUsage();

// The checklist of the road for these settings and choices.
std::vector<live::Step> connectSteps(const config::Config& cfg, bool multi_hop, const std::string& server_id);

std::string connectTitle(bool multi_hop, const std::string& server_id, const std::string& exit_server,
                         const std::string& exit_country);
// "Connecting to <name>" once the road knows what it connects to.
std::string connectingTo(const std::string& name);

// `id` first, then the old entries without it, at most five.
std::vector<std::string> withRecentServer(const std::vector<std::string>& recent, const std::string& id);

}  // namespace veltra::cmd

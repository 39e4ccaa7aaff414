// The Servers wing's state as the model holds it: the list the service
// last returned, the latency sweep, and where the user stands in the list.
// The wing itself is servers/.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/server.h"
#include "platform/input/text_input.h"
#include "ui/tui/kit/scroller.h"

namespace veltra::tui {

namespace input = platform::input;

struct serverListState {
  std::vector<models::ServerInfo> servers;  // as the service last returned them
  std::optional<core::Error> err;           // the last fetch's error
  bool loading = false;
  std::map<std::string, int64_t> latency;  // server id to milliseconds
  bool pinging = false;                    // a latency sweep runs
  int pingPending = 0;                     // chunks of the current round not answered yet
  int cursor = 0;                          // in the filtered list
  int sortIndex = 0;                       // into the sort keys
  int scope = 0;                           // 0 all, 1 favourites, 2 P2P
  input::TextInput filter;
  bool filtering = false;  // the filter input has the keys
  bool detail = false;     // the server detail box is open
  scroller scroll;
};

}  // namespace veltra::tui

// The numbered picker behind connect -i, with what it reads and writes
// passed in so that it can be driven over a pipe.
#pragma once

#include <functional>
#include <string>

#include "veltra-vpn/common/input.h"
#include "veltra-vpn/connect/server_table.h"
#include "veltra-vpn/connect/servers.h"

namespace veltra::cmd {

struct PickerIO {
  ServerList list;                       // the API's server list
  std::function<Favorites()> favorites;  // from the stored settings, read afresh
  LineReader& in;                        // the answers
  TableOutput table;
};

// The chosen row's server id, or an id typed in its place; ends the process
// through the fatal path when the list cannot be loaded, no server is
// online, the answer is empty or input ends.
std::string pickServerFrom(const PickerIO& io);

// A row number: an optional sign and decimal digits within 64 bits.
std::optional<int64_t> parseRowNumber(std::string_view answer);

}  // namespace veltra::cmd

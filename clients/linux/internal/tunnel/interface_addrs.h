// The machine's network addresses, interface by interface: what the kill
// switch's LAN block and the path watcher's fingerprint are made from.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::tunnel {

// One address of a network interface.
struct interfaceAddr {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::string address;  // canonical text
  int prefix = -1;      // -1: no mask, or one that is not a run of leading ones
};
// The machine's addresses, interface by interface in index order.
core::Result<std::vector<interfaceAddr>> readInterfaceAddrs();
// The same, empty when they cannot be read.
std::vector<interfaceAddr> listInterfaceAddrs();

}  // namespace veltra::tunnel

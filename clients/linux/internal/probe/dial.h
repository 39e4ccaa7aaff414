// A TCP connect with one deadline over both the name lookup and the
// connect, for latency measurements: the connection is closed at once.
#pragma once

#include <chrono>
#include <string>

#include "core/error.h"

namespace veltra::probe {

// Connects to "host:port" or "[v6]:port" and closes the connection again.
// A name is looked up with core::LookupHost, given up at the deadline
// ("lookup <host>: i/o timeout"); its addresses are tried in the resolver's
// order until one accepts or the deadline passes.
core::Status dialTCP(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace veltra::probe

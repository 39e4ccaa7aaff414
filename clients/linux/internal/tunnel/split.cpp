/*
 * Enabling fails with kErrSplitUnavailable whatever list is passed; disabling succeeds and changes
 * nothing.
 */
#include "tunnel/split.h"

namespace veltra::tunnel {

core::Status EnableSplitTunnel(const std::vector<std::string>&) {
  return std::unexpected(core::Error(kErrSplitUnavailable));
}

core::Status DisableSplitTunnel() { return {}; }

}  // namespace veltra::tunnel

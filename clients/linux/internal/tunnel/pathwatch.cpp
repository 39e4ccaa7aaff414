/*
 * Refuses every start with the same error and never runs the callback.
 */
#include "tunnel/pathwatch.h"

namespace veltra::tunnel {

core::Status WatchPathChanges(std::stop_token, std::function<void()>) {
  return std::unexpected(core::Error(kErrPathWatchUnavailable));
}

}  // namespace veltra::tunnel

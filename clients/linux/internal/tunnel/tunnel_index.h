// The tunnel interface's index across reconnects. wireguard-go makes a new
// TUN device on every bring-up, so the index changes; the path-change
// watcher ignores address events of the current and the previous one.
#pragma once

#include <utility>

namespace veltra::tunnel {

// Looks the tunnel interface up by name; when it exists under a new index,
// the current index becomes the previous one. A missing interface changes
// nothing.
void rememberTunnelIndex();

// The current and the previous index (0 when not known), read together.
std::pair<int, int> rememberedTunnelIndexes();

}  // namespace veltra::tunnel

/*
 * Keeps the interface's last two indexes under one mutex: seeing 5, 5 and then 8 leaves the pair
 * (8, 5).
 */
#include "tunnel/tunnel_index.h"

#include <net/if.h>

#include <mutex>
#include <string>

#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

std::mutex g_index_mu;
int g_current_index = 0;
int g_previous = 0;

}  // namespace

void rememberTunnelIndex() {
  const std::string name(kInterfaceName);
  const int index = static_cast<int>(::if_nametoindex(name.c_str()));
  if (index == 0) return;
  std::lock_guard lock(g_index_mu);
  // Without this return, a repeated call for the same device would overwrite the older index.
  if (index == g_current_index) return;
  g_previous = g_current_index;
  g_current_index = index;
}

std::pair<int, int> rememberedTunnelIndexes() {
  std::lock_guard lock(g_index_mu);
  return {g_current_index, g_previous};
}

}  // namespace veltra::tunnel

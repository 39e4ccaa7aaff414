// Start-up clean-up of what a crashed connect left on the host.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltra::tunnel {

// Removes an orphaned kill switch; then, only when no tunnel interface
// exists, the DNS table and wg-quick's own tables of the tunnel interface.
// Nothing is touched while a live process holds the connect lock: its
// interface may be absent for a moment while it arms or reconnects.
// Failures are ignored.
void CleanupOrphans();

// Deletes the wg-quick tables of the tunnel interface that nft lists.
void cleanupOrphanedWgQuickTables();
// The (family, name) pairs of the wg-quick tables in nft's table list: lines
// of exactly "table FAMILY wg-quick-veltravpn0".
std::vector<std::pair<std::string, std::string>> wgQuickTables(std::string_view list_output);

}  // namespace veltra::tunnel

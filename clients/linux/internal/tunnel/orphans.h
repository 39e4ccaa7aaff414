// Start-up clean-up of what a crashed connect left on the host.
#pragma once

namespace veltra::tunnel {

// Removes an orphaned kill switch; then, only when no tunnel interface
// exists, the DNS table, split tunnelling and what wg-quick's down would
// have removed for the tunnel interface (its tables, policy rules and
// resolvconf entry). Nothing is touched while a live process holds the
// connect lock: its interface may be absent for a moment while it arms or
// reconnects. Failures are ignored.
void CleanupOrphans();

}  // namespace veltra::tunnel

#include <net/if.h>

#include <string>

#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {

// Asked of the kernel directly (the interface's index by name), which is
// what "ip link show" reports, without the cost of starting a program on
// every bring-up, tear-down and orphan check.
bool tunnelInterfaceExists() { return ::if_nametoindex(std::string(kInterfaceName).c_str()) != 0; }

// The interface exists in any state, which is what the callers need: a
// tunnel left down still owns its tables.
bool InterfaceUp() { return tunnelInterfaceExists(); }

}  // namespace veltra::tunnel

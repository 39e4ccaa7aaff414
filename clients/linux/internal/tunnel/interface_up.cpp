#include <net/if.h>

#include <string>

#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state.h"

namespace veltra::tunnel {

// An interface index exists for an interface in any state, which is what
// the callers need: a tunnel left down still owns its tables. Asked of the
// kernel directly, so the question costs no program run.
bool InterfaceUp() { return ::if_nametoindex(std::string(kInterfaceName).c_str()) != 0; }

}  // namespace veltra::tunnel

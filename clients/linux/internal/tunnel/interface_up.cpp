#include "tunnel/manager.h"
#include "tunnel/runtime_state.h"

namespace veltra::tunnel {

// The interface exists in any state, which is what the callers need: a
// tunnel left down still owns its tables. Asked of the kernel (its index),
// so the question costs no program run.
bool InterfaceUp() { return tunnelInterfaceExists(); }

}  // namespace veltra::tunnel

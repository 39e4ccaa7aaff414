#include "core/process.h"
#include "tunnel/binaries.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state.h"

namespace veltra::tunnel {

// "ip link show" succeeds for an interface that exists in any state, which
// is what the callers need: a tunnel left down still owns its tables. ip is
// run by the path that passed the root-ownership check, like every other
// program of the tunnel code.
bool InterfaceUp() {
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram("ip", {"link", "show", std::string(kInterfaceName)}, opts);
  return r && r->exit_code == 0;
}

}  // namespace veltra::tunnel

/*
 * Hands live views the sinks that the core console layer provides.
 */
#include "ui/live/stdio.h"

namespace veltra::live {

Output Stdout() { return core::TerminalStdout(); }
Output Stderr() { return core::TerminalStderr(); }

}  // namespace veltra::live

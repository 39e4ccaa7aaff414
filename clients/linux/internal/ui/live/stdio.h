// The standard output and standard error the process started with. Live
// regions, the cursor restore and the fatal error line write here, so they
// keep reaching the terminal while an output capture has diverted the
// ordinary streams (core::Out / core::Err).
#pragma once

#include <memory>

#include "core/console.h"

namespace veltra::live {

// Where a live view writes; one Write call is one write to the descriptor.
using Output = std::shared_ptr<core::Sink>;

Output Stdout();
Output Stderr();

}  // namespace veltra::live

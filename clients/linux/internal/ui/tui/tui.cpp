#include "ui/tui/tui.h"

namespace veltra::tui {

core::Status Run(api::Client& /*client*/, config::Config& /*config*/, std::string /*version*/) {
  return core::Fail("the terminal UI is not available in this build");
}

}  // namespace veltra::tui

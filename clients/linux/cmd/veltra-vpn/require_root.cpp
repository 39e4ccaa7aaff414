#include <unistd.h>

#include <string>

#include "commands.h"
#include "fatal.h"
#include "privilege/helper.h"
#include "startup.h"

namespace veltra::cmd {

void requireRoot() {
  if (getuid() != 0) {
    const privilege::Helper helper = privilege::Detect();
    if (!helper.Available()) {
      fatal("This command requires root privileges. {}", core::Error(privilege::kErrNoHelper));
    }
    // The arguments go back unquoted, exactly as the user typed them apart
    // from the blanks between them.
    std::string line;
    for (const auto& a : programArgs()) {
      if (!line.empty()) line += ' ';
      line += a;
    }
    fatal("This command requires root privileges. Run: {}veltra-vpn {}", helper.Prefix(), line);
  }
  if (auto st = validatePrivilegedBinaries(); !st) {
    fatal("Privileged-binary validation failed: {}", st.error());
  }
}

}  // namespace veltra::cmd

// The loop's errors: a short lower-case text saying what failed, for the
// caller to wrap into its own error ("read the terminal: Input/output error").
#pragma once

#include <expected>
#include <string>

namespace veltra::platform::loop {

struct Error {
  std::string text;
};

using Status = std::expected<void, Error>;

}  // namespace veltra::platform::loop

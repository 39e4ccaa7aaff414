// Running the FIDO2 tools: one tool at a time, its input on standard input,
// the ceremony's one deadline over every run, and their failures turned
// into the package's errors.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "passkey/options.h"

namespace veltra::passkey {

using Clock = std::chrono::steady_clock;
// When the whole ceremony has to be over; none for fido2-token -L.
using Deadline = std::optional<Clock::time_point>;

Deadline deadlineAfter(std::chrono::nanoseconds timeout);

// "libfido2 tools not installed: <tool> not found in PATH", which is
// kErrToolsMissing.
core::Error missingTool(const std::string& tool);

// Runs a tool found on the search path with `input` as its standard input
// (none when empty) and returns its standard output. A run that the
// deadline ends is kErrCancelled, whatever the tool printed.
core::Result<std::string> run(const Deadline& deadline, const std::string& tool, const std::vector<std::string>& args,
                              const std::string& input);

// A failed tool's standard error as one of the package's errors or texts.
core::Error toolError(std::string_view tool, std::string_view stderr_text, const core::Error& failure);
bool pinRequired(const core::Error& err);

// run, and once more with "-v" when the key wants its PIN.
core::Result<std::string> runWithPINRetry(const Deadline& deadline, const std::string& tool,
                                          const std::vector<std::string>& args, const std::string& input);
std::vector<std::string> withUV(const std::vector<std::string>& args);

std::string firstLine(std::string_view text);
std::vector<std::string> nonEmptyLines(std::string_view text);
std::string joinLines(const std::vector<std::string>& lines);

// The ceremonies with options already read; Assert and Register parse and
// call these. A test can shorten `timeout` here.
core::Result<std::string> assertWith(const Options& options);
core::Result<std::string> registerWith(const Options& options);

}  // namespace veltra::passkey

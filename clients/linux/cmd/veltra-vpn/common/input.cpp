/*
 * Prints a question and turns the next line of a LineReader into a trimmed string or a yes/no, the
 * short forms reading from the shared stdinReader.
 */
#include "veltra-vpn/common/input.h"

#include "core/console.h"
#include "core/text.h"
#include "veltra-vpn/common/fatal.h"

namespace veltra::cmd {

std::string promptFrom(LineReader& in, std::string_view text) {
  core::Out(text);
  auto line = in.ReadLine();
  if (!line) {
    // Ends the question's line, which no typed Enter has ended.
    core::Out("\n");
    fatal("Input ended before the command finished.");
  }
  return std::string(core::TrimSpace(*line));
}

std::string prompt(std::string_view text) { return promptFrom(stdinReader(), text); }

bool confirmFrom(LineReader& in, std::string_view text) {
  const std::string answer = core::AsciiLower(promptFrom(in, text));
  // An empty answer counts as no.
  return answer == "y" || answer == "yes";
}

bool confirm(std::string_view text) { return confirmFrom(stdinReader(), text); }

}  // namespace veltra::cmd

// Command-line options that each take a text value: "-name value",
// "--name value", "-name=value" or "--name=value". Parsing stops at the
// first argument that is not an option, or after "--".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::sigvet {

struct Flag {
  std::string_view name;
  std::string_view help;
  std::string value;  // empty by default
};

enum class ParseResult {
  kOk,
  kHelp,   // "-h", "-help" or "--help" (when not options of their own)
  kError,  // `error` holds the one-line message
};

struct Parsed {
  ParseResult result = ParseResult::kOk;
  std::string error;
};

// `args` excludes the program name. Later occurrences of an option win.
Parsed ParseFlags(std::span<Flag> flags, std::span<const std::string> args);

// "Usage of <program>:" and one entry per option, sorted by name.
std::string Usage(std::string_view program, std::span<const Flag> flags);

}  // namespace veltra::sigvet

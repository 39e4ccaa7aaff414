/*
 * Parses text-valued options into the caller's array and formats the usage text from the same
 * array. Parsing goes left to right and writes each value as soon as it is complete, so options
 * read before an error or a help request keep their new values.
 */
#include "tools/sigvet/flags.h"

#include <algorithm>

namespace veltra::sigvet {

Parsed ParseFlags(std::span<Flag> flags, std::span<const std::string> args) {
  auto fail = [](std::string message) { return Parsed{ParseResult::kError, std::move(message)}; };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a plain argument ("-" too) ends the options
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--"
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    ++i;

    bool has_value = false;
    std::string value;
    // Only the first "=" splits: "-name=a=b" gives "a=b". "-name=" gives an explicit empty value
    // and does not take the next argument.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      has_value = true;
    }
    auto flag = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
    if (flag == flags.end()) {
      // Checked only after the lookup fails, so a defined option called "help" or "h" takes
      // precedence.
      if (name == "help" || name == "h") return Parsed{ParseResult::kHelp, {}};
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      // The next argument is the value even when it starts with a dash.
      if (i == args.size()) return fail("flag needs an argument: -" + std::string(name));
      value = args[i++];
    }
    flag->value = std::move(value);
  }
  return {};
}

std::string Usage(std::string_view program, std::span<const Flag> flags) {
  // Sorting pointers leaves the caller's array in its own order.
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Flag* f : sorted) {
    out += "  -" + std::string(f->name) + " string\n";
    out += "    \t" + std::string(f->help) + "\n";
  }
  return out;
}

}  // namespace veltra::sigvet

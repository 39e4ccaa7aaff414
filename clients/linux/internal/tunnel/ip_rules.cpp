/*
 * Turns the text of an ip rule listing into preferences and words, skipping lines that do not
 * start with a number and a colon.
 */
#include "tunnel/ip_rules.h"

#include <charconv>
#include <sstream>

namespace veltra::tunnel {

std::vector<ipRule> parseIpRules(std::string_view rules) {
  std::vector<ipRule> out;
  std::istringstream lines{std::string(rules)};
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    ipRule r;
    auto [end, ec] = std::from_chars(line.data(), line.data() + colon, r.pref);
    // The number must fill everything before the colon: "32766:" passes, "12a:" does not.
    if (ec != std::errc() || end != line.data() + colon) continue;
    std::istringstream words(line.substr(colon + 1));
    for (std::string w; words >> w;) r.words.push_back(std::move(w));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace veltra::tunnel

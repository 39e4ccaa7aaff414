// The lines of "ip rule show", as the split bypass and the clean-up of
// wg-quick's rules both read them: "PREF:<tab>WORDS...".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::tunnel {

struct ipRule {
  int pref = -1;
  std::vector<std::string> words;  // what follows the colon, split at blanks
};

// Every line that starts with a whole preference number and a colon; other
// lines are passed over.
std::vector<ipRule> parseIpRules(std::string_view rules);

}  // namespace veltra::tunnel

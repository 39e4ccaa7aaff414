// The words of a recovery phrase as a screen lists them ("%2d. word", two
// to a line), for the tests that read them back as a user would.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::tui::testutil {

inline std::vector<std::string> NumberedWords(const std::vector<std::string>& lines, size_t count = 12) {
  std::vector<std::string> words(count);
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string num, word;
    while (in >> num >> word) {
      if (num.size() < 2 || num.back() != '.') break;
      const int n = std::atoi(num.c_str());
      if (n >= 1 && static_cast<size_t>(n) <= count) words[static_cast<size_t>(n - 1)] = word;
    }
  }
  return words;
}

}  // namespace veltra::tui::testutil

/*
 * Turns counts, flags and raw strings into text ready to show, each function building a new string
 * from its arguments alone.
 */
#include "ui/tui/kit/words.h"

#include <cctype>

#include <fmt/format.h>

#include "core/text.h"
#include "ui/tui/kit/theme.h"

namespace veltra::tui {

std::string plural(int64_t n, std::string_view word) { return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s"); }

std::string shortDate(std::string_view text) {
  // Only the length and the two dashes are checked, not the digits: "2024-05-01T10:00" gives
  // "2024-05-01", while "yesterday" comes back whole.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') return std::string(text.substr(0, 10));
  return std::string(text);
}

std::string onOff(bool on) { return on ? okStyle.Render("on") : warnStyle.Render("off"); }

std::string titleCase(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    // The scan above stopped on a character that is not white space, so the word has at least one
    // byte and word[0] exists. "  new   YORK " becomes "New York".
    std::string word = core::AsciiLower(text.substr(i, j - i));
    // Only an ASCII first letter is raised; other scripts stay as written.
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (!out.empty()) out += ' ';
    out += word;
    i = j;
  }
  return out;
}

}  // namespace veltra::tui

// Small text helpers the views of every wing share: counts, dates, on and
// off, and names as the service spells them made readable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra::tui {

// "1 node", "0 nodes", "3 nodes".
std::string plural(int64_t n, std::string_view word);
// The YYYY-MM-DD of a timestamp; other text unchanged.
std::string shortDate(std::string_view text);
// "on" in the success style, "off" in the warning style.
std::string onOff(bool on);
// Words at runs of white space, each lower-cased with its first letter
// upper-cased, joined by single blanks.
std::string titleCase(std::string_view text);

}  // namespace veltra::tui

// The one gate for text from outside (service messages, server names, log
// lines, error texts) on its way to the terminal. It runs before the text
// is styled or measured, so no escape sequence or cursor movement from
// outside reaches the screen and widths are counted on what is shown.
//
//   std::string name = cells::Sanitize(server.city);
//   std::string log  = cells::Sanitize(file_text, cells::Lines::kKeep);
#pragma once

#include <string>
#include <string_view>

namespace veltra::platform::cells {

enum class Lines {
  kDrop,  // a line break is dropped like any other control character
  kKeep,  // line breaks stay, for text the caller splits into lines
};

// C0 control characters (ESC included) and DEL are dropped, a tab becomes
// one blank; C1 controls (U+0080 to U+009F, and the same values as raw
// bytes, which some terminals obey as 8-bit controls) are dropped; any
// other byte that is not valid UTF-8 becomes U+FFFD. Everything else stays.
std::string Sanitize(std::string_view outside, Lines lines = Lines::kDrop);

}  // namespace veltra::platform::cells

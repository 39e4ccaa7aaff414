// Text from files and the command line made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace veltra::sigvet {

// Control characters (C0 other than tab, DEL, C1) and bytes that are not
// UTF-8 become "\xNN" ("\u0080" to "\u009f" for C1); the rest, ordinary
// text included, is unchanged. A hostile PEM file cannot set the window
// title or move the cursor through the "got <type>" of a message.
std::string Printable(std::string_view s);

}  // namespace veltra::sigvet

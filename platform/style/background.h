// Whether the terminal's background is dark, asked once per process.
//
//   if (style::HasDarkBackground()) ...           // cached; no answer counts as dark
//   style::SetDarkBackground(false);              // tests, or a caller that knows
//
// The question is an OSC 11 query followed by a device-attributes query
// that every terminal answers: when that second answer comes first, the
// terminal does not report its background and nothing waits for the
// time-out. Without an answer COLORFGBG decides, and without that the
// background counts as dark. Ask before the event loop reads keys: the
// query reads the terminal itself.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace veltra::platform::style {

bool HasDarkBackground();
void SetDarkBackground(bool dark);

// Asks the terminal on these descriptors (raw mode for the time of the
// question, then the modes as they were); nullopt when it does not say.
std::optional<bool> QueryDarkBackground(int in_fd, int out_fd, std::chrono::milliseconds timeout);

// The verdict in a terminal's answer to OSC 11 ("ESC ] 11 ; rgb:RRRR/GGGG/BBBB"
// ended by BEL or ST, components of one to four hex digits) found anywhere
// in `reply`.
std::optional<bool> DarkFromReply(std::string_view reply);
// The verdict in a COLORFGBG value ("15;0": the last field is the background).
std::optional<bool> DarkFromColorFgBg(std::string_view value);

}  // namespace veltra::platform::style

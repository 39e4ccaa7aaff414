// The screen: a three-line header (title, version, status chip; the pane
// tabs; a rule), the body of whichever pane or overlay is in front, the
// input line of the palette or the filter, the question or notice line, a
// rule and the footer of key hints. Exactly `height` lines at every size of
// at least 56x16; below that only the two-line size message.
//
//   std::string screen = View(m);   // what the loop draws after each message
#pragma once

#include <string>

namespace veltra::tui {

struct model;

inline constexpr int kMinWidth = 56;
inline constexpr int kMinHeight = 16;

std::string View(model& m);

std::string viewHeader(const model& m);
std::string statusChip(const model& m);
std::string viewNotice(const model& m);
std::string viewFooter(const model& m);

// "classical" for a recorded tunnel without the post-quantum key, else "PQ"
// (also when no status record was read).
std::string cipherLabel(const model& m);
// The status file says the kill switch is armed.
bool killSwitchArmed(const model& m);
// Armed while the link is down: traffic is blocked with no tunnel.
bool stranded(const model& m);
bool panelOpen(const model& m);

}  // namespace veltra::tui

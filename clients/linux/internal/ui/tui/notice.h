// The notice line: one message at a time (info, success, warning, error),
// shown for 32 ticks (8 s) unless a newer one replaces it.
//
//   return notice("saved", noticeLevel::success);        // from a command or a key handler
//   setNotice(m, "connected", noticeLevel::success);     // already inside Update
#pragma once

#include <string>

#include "platform/loop/cmd.h"
#include "ui/tui/messages.h"

namespace veltra::tui {

struct model;

inline constexpr int kNoticeTicks = 32;

// A command answering a noticeMsg with the text and level.
platform::loop::Cmd notice(std::string text, noticeLevel level);
// Sets text, level and lifetime together.
void setNotice(model& m, std::string text, noticeLevel level);
// "sign in first — press l", a warning.
platform::loop::Cmd notSignedIn();

}  // namespace veltra::tui

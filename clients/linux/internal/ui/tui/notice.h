// The notice line: one message at a time (info, success, warning, error),
// shown for 32 ticks (8 s) unless a newer one replaces it. A follow-up (the
// answer of earlier work, such as a failed account push) never hides a
// warning or an error before it could be read: it waits until that one has
// been shown for 16 ticks (4 s) or has gone. A notice that replaces an
// unread follow-up warning puts it back in line. So "kill switch off: …"
// and the push failing right after it both show, one after the other, in
// whichever order they arrive, while what a key does still shows at once.
//
//   return notice("saved", noticeLevel::success);        // from a command or a key handler
//   setNotice(m, "connected", noticeLevel::success);     // already inside Update
#pragma once

#include <string>

#include "platform/loop/cmd.h"
#include "ui/tui/state/messages.h"

namespace veltra::tui {

struct model;

inline constexpr int kNoticeTicks = 32;
// How long a warning or an error holds the line against a follow-up, and
// a notice others wait behind holds it before the next one takes it.
inline constexpr int kNoticeReadTicks = 16;
// Notices kept waiting at most; one more drops the oldest.
inline constexpr size_t kNoticesWaiting = 3;

// A command answering a noticeMsg with the text and level.
platform::loop::Cmd notice(std::string text, noticeLevel level);
// Sets text, level and lifetime together (a follow-up may wait instead).
void setNotice(model& m, std::string text, noticeLevel level, bool followUp = false);
// One tick of the notice line: counts the shown notice down, and brings the
// next waiting one in once the shown one has been read or has gone.
void tickNotice(model& m);
// "sign in first — press l", a warning.
platform::loop::Cmd notSignedIn();

}  // namespace veltra::tui

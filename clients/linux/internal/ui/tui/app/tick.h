// The 250 ms tick that keeps the screen live: the spinner frame, the notice
// countdown, the next tick with the link and status polls (and the session
// log while an action runs), and the slow-action notice.
#pragma once

#include <chrono>
#include <string>

#include "platform/loop/cmd.h"

namespace veltra::tui {

struct model;
struct tickMsg;

inline constexpr std::chrono::seconds kSlowAction{120};

platform::loop::Cmd onTick(model& m, const tickMsg& msg);

// What the slow-action notice says for the running action: it names "d"
// only where that key cancels, which is a connect.
std::string slowNotice(const model& m);

}  // namespace veltra::tui

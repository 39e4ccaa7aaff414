// The yes/no line under the body. askConfirm opens (or replaces) the
// question; yes clears it first and then runs `action`, which may itself
// ask again; no clears it with the notice "cancelled".
//
//   askConfirm(m, "Disconnect and quit?", quitAfterTeardown);
#pragma once

#include <functional>
#include <string>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

inline constexpr binding kConfirmYes{.keys = {"y", "Y", "enter"}, .help = "confirm"};
inline constexpr binding kConfirmNo{.keys = {"n", "N", "q", "esc"}, .help = "cancel"};

void askConfirm(model& m, std::string question, std::function<loop::Cmd(model&)> action);
// While a question is open it takes every key: "y", "Y" and "enter" say
// yes, "n", "N", "q" and "esc" no; any other key is ignored.
loop::Cmd handleConfirmKey(model& m, const loop::Key& key);

// The question as a row of the overlay order (overlay.h): it takes every key
// and its footer is "y confirm · n cancel".
extern const overlay confirmOverlay;

}  // namespace veltra::tui

// What the settings pane and the account rows open that other files own:
// the split-tunnel page (settings/split_page.cpp).
#pragma once

#include "platform/loop/cmd.h"

namespace veltra::tui {

struct model;

platform::loop::Cmd openSplit(model& m);

}  // namespace veltra::tui

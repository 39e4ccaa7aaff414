// What the settings pane and the account rows open that other files own:
// the panels, the passkeys and devices overlays and the split-tunnel
// page. Each is defined by its owner (overlays/panel.cpp,
// overlays/passkeys.cpp, overlays/devices.cpp, settings/split_page.cpp).
#pragma once

#include "platform/loop/cmd.h"
#include "ui/tui/overlays/panel_state.h"

namespace veltra::tui {

struct model;

// Opens the panel of `kind` (passkeys, devices and the split page close).
void openPanel(model& m, panelKind kind);
platform::loop::Cmd openPasskeys(model& m);
platform::loop::Cmd openDevices(model& m);
platform::loop::Cmd openSplit(model& m);

}  // namespace veltra::tui

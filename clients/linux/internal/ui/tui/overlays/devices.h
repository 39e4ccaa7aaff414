// The devices overlay on the Settings pane: the clients registered to the
// account (the model's `devices`, filled by the account fetch), the one that
// is this computer, removing one, and signing out every device.
//
//   return openDevices(m);     // "sign in first — press l" while signed out
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/account.h"
#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

// The end of a removal or of signing out every device.
struct deviceDoneMsg {
  std::string action;  // "<name> removed" or "<n> devices signed out"
  bool signedOut = false;
  std::optional<core::Error> err;
};

// Refused while signed out; else the other overlays close and the list
// opens at its first row.
loop::Cmd openDevices(model& m);
// Up and down move (cursor.h), "x" removes one and "X" signs out every
// device (each after a question), "esc" closes.
inline constexpr binding kDeviceRemove{.keys = {"x", "delete"}, .help = "remove"};
inline constexpr binding kDeviceSignOutAll{.keys = {"X"}, .help = "sign out all"};
inline constexpr binding kDeviceBack{.keys = {"q", "esc"}, .shown = "esc", .help = "back"};
loop::Cmd handleDeviceKey(model& m, const loop::Key& key);
// The list's footer hints: remove, sign out all, back.
std::vector<std::string> deviceHints(const model& m);
std::string viewDevices(model& m);

// The id of the one registered device whose platform is "linux" and whose
// name is this host's name, byte for byte; empty when none or several are.
std::string thisDevice(const model& m);
std::optional<models::DeviceInfo> selectedDevice(const model& m);
loop::Cmd removeDevice(model& m, const models::DeviceInfo& d);
loop::Cmd signOutAllDevices(model& m);
loop::Cmd onDeviceDone(model& m, const deviceDoneMsg& msg);

// The overlay as a row of the overlay order (overlay.h), on the Settings pane.
extern const overlay devicesOverlay;

}  // namespace veltra::tui

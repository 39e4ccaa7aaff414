// The passkeys overlay on the Settings pane: the account's security-key
// passkeys (the model's `passkeys`, filled by the account fetch), renaming
// and removing one, and "a" to enrol a new one (flows/passkey_enrol.h),
// after which the overlay opens again.
//
//   return openPasskeys(m);     // "sign in first — press l" while signed out
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/account.h"
#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/state/overlays.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

// The overlay's state at start: closed, the rename input's prompt and
// limit set.
passkeyState newPasskeyState();

// Refused while signed out; else the other overlays close and the list
// opens at its first row.
loop::Cmd openPasskeys(model& m);
// "a" enrols, "r"/"enter" renames (the input then takes the keys), "x"
// removes after a question, up and down move (cursor.h), "esc" closes.
inline constexpr binding kPasskeyAdd{.keys = {"a", "+"}, .help = "add"};
inline constexpr binding kPasskeyRename{.keys = {"r", "enter"}, .help = "rename"};
inline constexpr binding kPasskeyRemove{.keys = {"x", "delete"}, .help = "remove"};
inline constexpr binding kPasskeyBack{.keys = {"q", "esc"}, .shown = "esc", .help = "back"};
loop::Cmd handlePasskeyKey(model& m, const loop::Key& key);
// The list's footer hints: add, rename, remove, back.
std::vector<std::string> passkeyHints(const model& m);
std::string viewPasskeys(model& m);

// The end of a rename or removal request.
struct passkeyDoneMsg {
  std::string action;  // "<name> removed" or "renamed to <name>"
  std::optional<core::Error> err;
};

std::optional<models::PasskeyInfo> selectedPasskey(const model& m);
// The rename input: "enter" renames, "esc" leaves; other keys edit.
inline constexpr binding kRenameSave{.keys = {"enter"}, .help = "save"};
inline constexpr binding kRenameCancel{.keys = {"esc"}, .help = "cancel"};
loop::Cmd handlePasskeyRename(model& m, const loop::Key& key);
loop::Cmd removePasskey(model& m, const models::PasskeyInfo& p);
loop::Cmd renamePasskey(model& m, const std::string& id, const std::string& name);
loop::Cmd onPasskeyDone(model& m, const passkeyDoneMsg& msg);

// The overlay and its rename input as rows of the overlay order
// (overlay.h), on the Settings pane.
extern const overlay passkeyRenameOverlay;
extern const overlay passkeysOverlay;

}  // namespace veltra::tui

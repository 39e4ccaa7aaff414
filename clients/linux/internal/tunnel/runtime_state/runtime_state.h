// The runtime directory's record of the running connection ("state.json"),
// the switch-request file and the test whether the tunnel interface exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/text.h"

namespace veltra::tunnel {

inline constexpr std::string_view kStateFile = "state.json";
inline constexpr std::string_view kSwitchRequestFile = "switch.request";

// "state.json": the running connection, written when the tunnel comes up.
struct connectionState {
  std::string config_path;
  std::string connection_id;
  std::string interface;
  std::optional<core::SystemTime> connected_at;  // absent: the zero time
  int64_t pid = 0;
};

// Compact JSON with the keys in file order, and its reverse (any failure to
// decode gives no state).
std::string encodeState(const connectionState& s);
std::optional<connectionState> decodeState(std::string_view text);

// Creates the runtime directory (0700) and writes "state.json" (0600).
core::Status saveState(const connectionState& s);
// The recorded connection; absent when the file is missing, unreadable or
// damaged.
std::optional<connectionState> loadState();
void clearState();

// True when the recorded process is gone or may not be signalled; false for
// no state, a pid of 0, or a process that answers signal 0.
bool isStateStale(const std::optional<connectionState>& s);

// The recorded connection identifier, or "" without a readable state.
std::string LoadPersistedConnectionID();
// Deletes "state.json" (errors ignored).
void ClearPersistedState();

// The server a second `connect` hands to the owner. Write replaces any
// earlier request; Take reads and deletes it ("" when there is none).
core::Status WriteSwitchRequest(const std::string& server_id);
std::string TakeSwitchRequest();
void ClearSwitchRequest();

// True when the tunnel interface exists, whatever its link state. Both
// names ask the same question.
bool InterfaceUp();
bool tunnelInterfaceExists();

}  // namespace veltra::tunnel

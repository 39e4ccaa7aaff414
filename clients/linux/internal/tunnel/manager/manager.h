// The tunnel manager: brings the WireGuard interface up and down through
// wg-quick, keeps the record of the running tunnel in memory, in the runtime
// directory and in the public status file, and reads its live state back
// from wg. One Manager exists per process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/text.h"

namespace veltra::tunnel {

inline constexpr std::string_view kConfigFile = "veltravpn0.conf";
inline constexpr std::chrono::seconds kWgQuickTimeout{30};
// The tunnel interface survived every attempt to remove it.
inline const core::Sentinel kErrStillUp{"tunnel interface still present"};

// The tunnel's live state as wg reports it.
struct StatusInfo {
  std::string Endpoint;      // as wg prints it (address and port)
  std::string HandshakeAgo;  // as wg prints it ("1 minute, 3 seconds ago")
  int64_t RxBytes = 0;
  int64_t TxBytes = 0;
  std::string TunnelIP;                         // first IPv4 address with prefix, or empty
  std::optional<core::SystemTime> ConnectedAt;  // absent: the zero time
  bool MultiHop = false;
};

class Manager {
 public:
  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Writes the configuration (0600) to the runtime directory, runs
  // wg-quick up on it (30 s, the whole process group killed after), then
  // rewrites the file with both keys redacted and records the tunnel in
  // the state and public status files. A stale interface is removed first;
  // once it is gone, and before the new one comes up, `stale_gone` runs
  // (under the manager's lock), only when there was one.
  core::Status Start(const std::string& config_text, const std::string& connection_id,
                     const std::function<void()>& stale_gone = {});
  // Brings down the tunnel this manager started, or else the one the state
  // file records (another process's). Files, state and status are cleared
  // once the interface is gone; the error tells what did not go away
  // cleanly. An interface still there after wg-quick down and a forced
  // delete leaves the tunnel recorded as it was (state file, configuration,
  // status), so a later Stop finds it again; the error then Is(kErrStillUp).
  core::Status Stop();
  bool IsRunning();
  // From memory, else from the state file, else "".
  std::string ConnectionID();
  // Reads wg show without taking the manager's lock, so the session panel
  // may call it while a bring-up is under way.
  core::Result<StatusInfo> ParsedStatus();

 private:
  std::mutex mu_;
  std::string config_path_;
  std::string connection_id_;
  std::atomic<bool> running_{false};
};

// Display of a byte count in multiples of 1024: "512 B", "1.5 KB", "2.0 MB".
std::string FormatBytes(int64_t n);

// The configuration text with the value of every PrivateKey and
// PresharedKey line replaced by "(removed)".
std::string redactKeys(std::string_view config_text);
// True when the configuration carries a pre-shared key with a value (the
// client renders one peer): the tunnel is post-quantum from its first
// packet, which the status record says as soon as it names the tunnel.
bool hasPresharedKey(std::string_view config_text);

// Parses the text of wg show into `info` (endpoint, handshake, transfer).
void parseWgShow(std::string_view output, StatusInfo& info);
// "1.50 KiB received, 2 MiB sent" -> {1536, 2097152}.
std::pair<int64_t, int64_t> parseTransfer(std::string_view text);
// "1.50 KiB" -> 1536; any other shape or unit gives 0.
int64_t parseByteValue(std::string_view text);
// The tunnel interface's first IPv4 address as "a.b.c.d/len", or "".
std::string interfaceAddress();

// Test seam: the wg-quick time limit (zero restores 30 s).
void SetWgQuickTimeoutForTesting(std::chrono::milliseconds limit);

}  // namespace veltra::tunnel

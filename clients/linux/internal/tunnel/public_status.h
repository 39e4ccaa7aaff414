// The public status file: what the root-owned tunnel is doing, readable by
// every user of the machine ("/run/veltra-vpn.status", mode 0644).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/text.h"

namespace veltra::tunnel {

inline constexpr std::string_view kPublicStatusPath = "/run/veltra-vpn.status";

struct PublicStatus {
  bool killswitch_active = false;
  std::string interface;  // non-empty: the tunnel is up
  std::string server_id;
  std::string city;
  bool multi_hop = false;
  bool pq = false;
  bool split_tunnel = false;
  std::optional<core::SystemTime> connected_at;  // absent: the zero time

  bool operator==(const PublicStatus&) const = default;
};

// Compact JSON in the file's key order: the booleans killswitch_active,
// multi_hop and pq and the time always; interface, server_id, city and
// split_tunnel only when set.
std::string encodePublicStatus(const PublicStatus& s);
// Unknown keys are ignored, missing ones are false or empty.
core::Result<PublicStatus> decodePublicStatus(std::string_view text);

// Reads and decodes the file. Any user may call it; it takes no lock. A
// missing file Is(core::kErrNotExist); a damaged one is a decoding error.
core::Result<PublicStatus> ReadPublicStatus();

// Read-modify-write under the package's status lock: `mutate` changes only
// its own fields, the rest keep what the file held (an unreadable or damaged
// file counts as the empty record). Without root nothing happens and
// `mutate` is not called. Failures leave the old file and are not reported.
void UpdatePublicStatus(const std::function<void(PublicStatus&)>& mutate);

// Deletes the file (root only; failures ignored).
void ClearPublicStatus();

// Replaces the file atomically: a ".status-*" temporary in the same
// directory, mode 0644 whatever the umask, renamed over the file. Returns
// whether the file was replaced; no temporary is left either way.
bool writePublicStatus(const PublicStatus& s);

// The file's path; tests point it into a temporary directory (empty
// restores the real one).
std::string publicStatusPath();
void SetPublicStatusPathForTesting(std::string path);

}  // namespace veltra::tunnel

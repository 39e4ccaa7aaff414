// The messages the background commands answer with. Each is a plain record;
// app/update.cpp routes it by type to the handler of the file that owns it. A
// later file declares its own messages in its own header (see app/update.h).
//
// Texts in them that came from outside (the service, the status file, the
// session log) are already sanitised by the command that made the message
// (clean.h), so handlers and views may draw them as they are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "crypto/canary.h"
#include "models/account.h"
#include "models/server.h"
#include "models/version.h"
#include "probe/probe.h"
#include "tunnel/public_status.h"
#include "ui/tui/state/effects.h"

namespace veltra::tui {

// How a notice is shown: 0 info, 1 success, 2 warning, 3 error.
enum class noticeLevel : int { info = 0, success = 1, warning = 2, error = 3 };

// The 250 ms tick.
struct tickMsg {
  core::SystemTime at;
};

// One sample of the tunnel interface.
struct linkMsg {
  linkState sample;
};

// One read of the public status file; absent when it could not be read.
struct statusMsg {
  std::optional<tunnel::PublicStatus> status;
};

// A delayed re-check of the public address after a link change.
struct recheckWhoMsg {};

struct whoMsg {
  std::optional<models::WhoAmI> who;
  std::optional<core::Error> err;
};

struct serversMsg {
  std::vector<models::ServerInfo> servers;
  std::optional<core::Error> err;
};

// One chunk of a latency round: server id to milliseconds, failed ones absent.
struct latencyMsg {
  std::map<std::string, int64_t> got;
  int round = 0;
};

// The pause before a latency round retries the servers still unmeasured.
struct pingRetryMsg {
  std::vector<probe::Target> targets;
  int round = 0;
};

struct accountMsg {
  std::optional<models::AccountInfo> info;
  std::optional<models::BillingStatus> billing;
  std::vector<models::DeviceInfo> devices;
  std::vector<models::PasskeyInfo> passkeys;
  std::optional<core::Error> err;
};

// The published versions; both empty after a failed fetch.
struct versionMsg {
  std::string latest;
  std::string min;
};

struct canaryMsg {
  std::optional<crypto::WarrantCanary> canary;
  crypto::CanaryResult result;
};

// The session log's last lines.
struct logMsg {
  std::vector<std::string> lines;
};

struct noticeMsg {
  std::string text;
  noticeLevel level;
  // The answer of earlier work arriving on its own time (a failed account
  // push), not the reaction to what was just done: it waits behind a
  // warning that is still being read (notice.h).
  bool followUp = false;
};

}  // namespace veltra::tui

// The state of the floor's pieces as the model holds it: the account and
// its session (session.h), the yes/no question (confirm.h), the version
// check (version_check.h) and the notice line (notice.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/account.h"
#include "platform/loop/cmd.h"
#include "ui/tui/state/messages.h"

namespace veltra::tui {

struct model;

// The account as the service last returned it.
struct accountState {
  std::optional<models::AccountInfo> info;
  std::optional<models::BillingStatus> billing;
  std::vector<models::DeviceInfo> devices;
  std::vector<models::PasskeyInfo> passkeys;
  bool sessionDead = false;  // a 401 expired the session until a later fetch succeeds
  std::optional<core::Error> err;
  bool loading = false;
};

struct questionState {
  std::string text;                                  // the yes/no question; empty when none
  std::function<platform::loop::Cmd(model&)> onYes;  // runs on yes
};

// This build against the versions the service publishes.
struct versionCheckState {
  std::string published;     // the newer version this build lags behind
  bool unsupported = false;  // older than the service's minimum
};

struct noticeState {
  std::string text;  // empty when none
  noticeLevel level = noticeLevel::info;
  int ttl = 0;                     // ticks until the notice goes
  bool followUp = false;           // the shown notice is a follow-up (notice.h)
  std::vector<noticeMsg> waiting;  // follow-ups to show next, oldest first
};

}  // namespace veltra::tui

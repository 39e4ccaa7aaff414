// The host's side of bringing a connection up, one ordered list for
// connect's road and for every reconnect of a running session: the kill
// switch, the stealth transport, the tunnel, split tunnelling, the DNS
// table, the status file and padding, each with its undo. What differs
// between the two roads is a parameter of the list (HostPlan) and how the
// road hears of its steps (StepReport), never a second order.
//
// The kill switch comes before the stealth transport: the transport's
// first packets go to the new stealth endpoint, which a table already
// loaded (the running session's, or a dead owner's) does not let out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "veltra-vpn/session/grant.h"
#include "veltra-vpn/session/host.h"
#include "veltra-vpn/session/steps.h"

namespace veltra::cmd {

struct HostPlan {
  const Grant* grant = nullptr;      // the new connection, its pre-shared key open
  std::string* wg_config = nullptr;  // its configuration; the stealth step points its peer at the transport
  Route route;                       // what it was asked for; published with the answer
  bool kill_switch = false;
  bool stealth = false;
  bool dns_blocking = false;
  bool padding = false;
  // A running session's tunnel is replaced: it is stopped before the new
  // one starts (a failed start still leaves the new connection holding
  // the session, the old one stopped), and the stealth transport and
  // padding are stopped before they start again. A failure then undoes
  // nothing: the loaded table protects the tunnel that still runs. Without
  // it (connect), a failure undoes every step so far, newest first.
  bool replacing = false;
  // The address of the running tunnel, which goes down under the new kill
  // switch ("" for none). Unset: the addresses the kernel reports on the
  // interface, which a connect finds on a dead owner's tunnel; unreadable,
  // they fail the kill-switch step.
  std::optional<std::string> running_address;
  // The connection the new one replaces, released once the new tunnel holds
  // the session, unless it is the same.
  std::string previous_connection;
  // Runs before the status file names the connection (connect: the recent
  // servers).
  std::function<void()> before_publish;
};

// How a road hears of the list's steps: "killswitch", "stealth", "tunnel",
// "split", "dns", "publish" and "pad".
class StepReport {
 public:
  virtual ~StepReport() = default;
  virtual void Started(std::string_view step) { (void)step; }
  virtual void Done(std::string_view step) { (void)step; }
  // A step the road goes on without ("split", "dns", "pad") failed.
  virtual void Warned(std::string_view step, const core::Error& why) = 0;
  // The new connection holds the session: its tunnel started, or a
  // replacing start failed.
  virtual void Took() {}
  // The previous connection was released; the API's answer.
  virtual void Released(const std::string& id, const core::Status& answer) {
    (void)id;
    (void)answer;
  }
};

// The step the list could not go on without ("killswitch", "stealth" or
// "tunnel") and why.
struct StepFailure {
  std::string_view step;
  core::Error error;
};

// Runs the list for `plan` on `host`, telling `report`; nullopt once every
// step has run.
std::optional<StepFailure> runHostSteps(const SessionHost& host, const HostPlan& plan, StepReport& report);

}  // namespace veltra::cmd

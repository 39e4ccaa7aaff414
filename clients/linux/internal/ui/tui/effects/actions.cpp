#include "ui/tui/effects/actions.h"

#include <utility>

#include "config/config.h"
#include "config/validate.h"
#include "platform/cells/sanitize.h"
#include "platform/cells/width.h"
#include "ui/tui/confirm.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/effects/privileged.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"

namespace veltra::tui {

namespace {

loop::Cmd refuse(std::string text) { return notice(std::move(text), noticeLevel::warning); }

loop::Cmd startConnect(model& m, std::string label, std::vector<std::string> args) {
  return startPrivileged(m, std::move(label), "connect", std::move(args));
}

}  // namespace

// A server identifier reaches a root child as an argument, so it must not
// be read as an option there: the form of a server identifier, not starting
// with a hyphen, of a sane length. Nothing in the list or the palette is
// trusted to be one already.
bool validServerID(std::string_view id) {
  return config::IsServerID(id) && id.size() <= kMaxServerID && id.front() != '-';
}

loop::Cmd refuseServerID(std::string_view id) {
  std::string shown = platform::cells::Sanitize(id);
  if (platform::cells::Width(shown) > 40) shown = platform::cells::Cut(shown, 39) + "\u2026";
  return refuse("invalid server id \u201c" + shown + "\u201d \u2014 letters, digits and hyphens only");
}

loop::Cmd connect(model& m, const std::string& server) {
  if (m.account.sessionDead) return refuse("session expired \u2014 sign in again from the Settings pane");
  if (!m.fx.hasTokens()) return refuse("not signed in \u2014 press l to sign in");
  if (!m.busy.label.empty()) return refuse(m.busy.label + " already in progress");
  if (!server.empty() && !validServerID(server)) return refuseServerID(server);
  const config::Config& cfg = *m.run.cfg;
  if (m.tunnel.link.Up) {
    if (server.empty()) return refuse("already connected \u2014 open Servers and pick one to switch to");
    loop::Cmd start = startConnect(m, "Switching to " + server, {"connect", server});
    if (!cfg.MultiHop) return start;
    return loop::Batch(std::move(start),
                       notice("multi-hop off for this switch: " + server + " is a single hop", noticeLevel::warning));
  }
  if (!server.empty()) {
    if (cfg.MultiHop) return startConnect(m, "Connecting via " + server, {"connect", "--exit-server", server});
    return startConnect(m, "Connecting to " + server, {"connect", server});
  }
  if (!cfg.MultiHop) return startConnect(m, "Connecting", {"connect"});
  // The child reads the route from the saved settings.
  if (!cfg.ExitServerID.empty()) return startConnect(m, "Connecting via " + cfg.ExitServerID, {"connect"});
  if (cfg.ExitCountry.empty()) return refuse("multi-hop needs an exit: pick a country in Settings, or a server here");
  return startConnect(m, "Connecting via " + cfg.ExitCountry, {"connect"});
}

loop::Cmd disconnect(model& m) {
  if (!m.busy.label.empty()) {
    if (m.busy.action != "connect") return refuse(m.busy.label + " already in progress");
    // The connect's child is watched until it has ended (cancelAgain).
    m.busy.cancelledID = m.busy.id;
    m.busy.cancelRounds = 0;
    return startPrivileged(m, "Cancelling", "disconnect", {"disconnect"});
  }
  if (m.tunnel.link.Up) return startPrivileged(m, "Disconnecting", "disconnect", {"disconnect"});
  if (killSwitchArmed(m)) return startPrivileged(m, "Clearing the kill switch", "disconnect", {"disconnect"});
  return refuse("not connected");
}

loop::Cmd refresh(model& m) {
  std::vector<loop::Cmd> cmds = {pollLink(), fetchWho(m)};
  if (m.fx.hasTokens()) {
    cmds.push_back(fetchServers(m));
    cmds.push_back(fetchAccount(m));
  }
  return loop::Batch(std::move(cmds));
}

loop::Cmd requestQuit(model& m) {
  if (m.busy.label.empty() && !m.tunnel.link.Up && !killSwitchArmed(m)) return loop::Quit();
  std::string question;
  if (!m.busy.label.empty()) {
    question = m.busy.label + " is still running. Cancel it and quit?";
  } else if (stranded(m)) {
    question = "The kill switch is still blocking traffic. Clear it and quit?";
  } else {
    question = "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?";
  }
  askConfirm(m, std::move(question), quitAfterTeardown);
  return {};
}

loop::Cmd quitAfterTeardown(model& m) {
  loop::Cmd kept = disconnect(m);
  // Nothing started: nothing to tear down, and the refusal is moot.
  if (m.busy.label.empty()) return loop::Quit();
  m.busy.quitting = true;
  return kept;
}

}  // namespace veltra::tui

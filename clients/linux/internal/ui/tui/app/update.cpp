/*
 * Turns each incoming message into a change of the model and at most one command. Update walks a
 * constant route table and stops at the first route whose type matches; the adapter stored there
 * casts the message and calls a typed handler. The short handlers here store fetched answers and
 * pass on what needs more work, while Init builds the first batch of commands.
 */
#include "ui/tui/app/update.h"

#include <algorithm>

#include "ui/tui/app/keys.h"
#include "ui/tui/app/tick.h"
#include "ui/tui/effects/actions.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/effects/privileged.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/overlays/plan.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/session.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/model.h"
#include "ui/tui/version_check.h"

namespace veltra::tui {

namespace {

loop::Cmd onWindowSize(model& m, const loop::WindowSize& s) {
  m.screen.width = s.width;
  m.screen.height = s.height;
  // The input lines are not cut by the frame: they scroll within the width.
  for (input::TextInput* in : {&m.palette.input, &m.list.filter}) {
    // With a width of 80 and a prompt 2 wide, 77 columns remain; a window narrower than the prompt
    // still leaves 1.
    in->width = std::max(1, m.screen.width - visibleWidth(in->prompt) - 1);
  }
  clampCursor(m);
  return {};
}

loop::Cmd onLink(model& m, const linkMsg& msg) { return applyLink(m, msg.sample); }

loop::Cmd onStatus(model& m, const statusMsg& msg) {
  // Applied first, because the check below reads the status stored by this call. That comparison
  // is strict: a connection made at the very instant of the change keeps the mark.
  loop::Cmd c = applyStatus(m, msg.status);
  // Connected anew since the change: the reconnect it needed has happened.
  if (m.tunnel.status && m.tunnel.status->connected_at && *m.tunnel.status->connected_at > m.settings.dirtyAt)
    m.settings.dirty = false;
  return c;
}

loop::Cmd onRecheckWho(model& m, const recheckWhoMsg&) { return onRecheck(m); }

loop::Cmd onWho(model& m, const whoMsg& msg) {
  m.who.loading = false;
  m.who.err = msg.err;
  // Replaced only by a real answer, so a failed fetch leaves the last known address beside the new
  // error.
  if (msg.who) m.who.answer = msg.who;
  return {};
}

loop::Cmd onServers(model& m, const serversMsg& msg) {
  m.list.loading = false;
  // Replaced on failure too: an error that comes without servers empties the list.
  m.list.servers = msg.servers;
  m.list.err = msg.err;
  // Called without an error as well, since a good fetch is what revives an expired session.
  noteAuth(m, msg.err);
  clampCursor(m);
  if (msg.err || m.list.servers.empty()) return {};
  return fetchLatency(m);
}

loop::Cmd onPingRetry(model& m, const pingRetryMsg& msg) { return pingRound(m, msg.targets, msg.round); }

loop::Cmd onAccount(model& m, const accountMsg& msg) {
  m.account.loading = false;
  m.account.info = msg.info;
  m.account.billing = msg.billing;
  m.account.devices = msg.devices;
  m.account.passkeys = msg.passkeys;
  m.account.err = msg.err;
  // Runs after the fields are stored, so that what an expired session clears stays cleared.
  noteAuth(m, msg.err);
  return {};
}

loop::Cmd onVersion(model& m, const versionMsg& msg) { return applyVersion(m, msg.latest, msg.min); }

loop::Cmd onCanary(model& m, const canaryMsg& msg) {
  m.settings.canary.loading = false;
  m.settings.canary.last = msg.canary;
  m.settings.canary.result = msg.result;
  m.settings.canary.loaded = true;
  return {};
}

loop::Cmd onLog(model& m, const logMsg& msg) {
  m.shown.logLines = msg.lines;
  return {};
}

loop::Cmd onNotice(model& m, const noticeMsg& msg) {
  setNotice(m, msg.text, msg.level, msg.followUp);
  return {};
}

// One route per message type: the type and the handler it goes to.
struct Route {
  bool (*matches)(const loop::Msg&);
  // Call this only after matches said yes: the adapter dereferences the cast without a check.
  loop::Cmd (*handle)(model&, const loop::Msg&);
};

// The handler is a template argument, so the lambdas capture nothing and convert to the plain
// function pointers a constexpr table can hold.
template <class M, loop::Cmd (*F)(model&, const M&)>
constexpr Route on() {
  return {[](const loop::Msg& msg) { return msg.Is<M>(); },
          [](model& m, const loop::Msg& msg) { return F(m, *msg.As<M>()); }};
}

// No type is listed twice; a second route for one would not be reached.
constexpr Route kRoutes[] = {
    on<loop::Key, handleKey>(),
    on<loop::WindowSize, onWindowSize>(),
    on<tickMsg, onTick>(),
    on<linkMsg, onLink>(),
    on<statusMsg, onStatus>(),
    on<recheckWhoMsg, onRecheckWho>(),
    on<whoMsg, onWho>(),
    on<serversMsg, onServers>(),
    on<latencyMsg, onLatency>(),
    on<pingRetryMsg, onPingRetry>(),
    on<accountMsg, onAccount>(),
    on<versionMsg, onVersion>(),
    on<canaryMsg, onCanary>(),
    on<logMsg, onLog>(),
    on<noticeMsg, onNotice>(),
    on<formMsg, afterForm>(),
    on<logoutMsg, afterLogout>(),
    on<elevatePrimedMsg, onElevatePrimed>(),
    on<privilegedMsg, onPrivileged>(),
    on<privilegedExitMsg, onPrivilegedExit>(),
    on<cancelAgainMsg, onCancelAgain>(),
    on<appsMsg, onApps>(),
    on<linkOpenedMsg, onLinkOpened>(),
    on<checkoutMsg, afterCheckout>(),
    on<passkeyDoneMsg, onPasskeyDone>(),
    on<deviceDoneMsg, onDeviceDone>(),
};

}  // namespace

loop::Cmd Init(model& m) {
  // Building the fetches already sets their loading flags, before any command runs.
  std::vector<loop::Cmd> cmds = {tick(), pollLink(), fetchWho(m), fetchVersion(m), recheckCanary(m)};
  if (m.fx.hasTokens()) {
    cmds.push_back(fetchServers(m));
    cmds.push_back(fetchAccount(m));
  }
  return loop::Batch(std::move(cmds));
}

loop::Cmd Update(model& m, const loop::Msg& msg) {
  for (const Route& r : kRoutes) {
    if (r.matches(msg)) return r.handle(m, msg);
  }
  return {};
}

}  // namespace veltra::tui

/*
 * Runs a privileged veltra-vpn command as a chain of loop messages: the start marks the UI busy,
 * the helper is primed if it holds no cached authorisation, then the child is started and waited
 * for off the loop. Each message carries the id its action began with, so a late answer cannot end
 * a newer action. A cancelled connect stays in cancelledID until its child has ended or proved
 * never to have started, and the disconnect that cancels it is repeated meanwhile, up to
 * kCancelRounds times.
 */
#include "ui/tui/effects/privileged.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/text.h"
#include "ui/tui/effects/busy.h"
#include "ui/tui/effects/privileged_child.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

std::string joinedArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// A negative exit_code means a signal ended the child, so term_signal is read only then.
std::optional<core::Error> exitError(const core::RunResult& r) {
  if (r.Ok()) return std::nullopt;
  if (r.exit_code >= 0) return core::Errorf("exit status {}", r.exit_code);
  return core::Errorf("signal: {}", ::strsignal(r.term_signal));
}

}  // namespace

loop::Cmd startPrivileged(model& m, std::string label, std::string action, std::vector<std::string> args) {
  // Each start takes a new number, which is how the handlers tell its messages from those of an
  // earlier action.
  ++m.busy.seq;
  m.busy.label = std::move(label);
  m.busy.action = action;
  m.busy.start = m.fx.now();
  m.busy.id = m.busy.seq;
  m.busy.slow = false;
  m.shown.logLines.clear();
  m.shown.log = true;
  // A fresh log for every action; a missing one is fine.
  (void)::unlink(logPath().c_str());
  if (elevationReady(m)) return privileged(m, std::move(args), m.busy.id, std::move(action));
  return primeElevation(m, m.busy.id, std::move(action), std::move(args));
}

bool elevationReady(const model& m) { return m.run.helper.Cached(); }

loop::Cmd primeElevation(const model& m, int64_t id, std::string action, std::vector<std::string> args) {
  auto prime = m.run.helper.PrimeCommand();
  if (!prime) {
    // The missing helper is reported through the same message as a failed prime, so
    // onElevatePrimed ends the action in both cases.
    return loop::Do("prime:none", [id, action = std::move(action), args = std::move(args)]() -> loop::Msg {
      return elevatePrimedMsg{id, action, args, core::Error(privilege::kErrNoHelper)};
    });
  }
  return loop::Exec("prime:" + m.run.helper.Name, std::move(*prime),
                    [id, action = std::move(action), args = std::move(args)](loop::Status st) -> loop::Msg {
                      std::optional<core::Error> err;
                      if (!st) err = core::Error(st.error().text);
                      return elevatePrimedMsg{id, action, args, std::move(err)};
                    });
}

loop::Cmd privileged(const model& m, std::vector<std::string> args, int64_t id, std::string action) {
  // The helper is copied into the command because it runs off the loop, where the model must not
  // be read.
  return loop::Do("privileged:" + action, [helper = m.run.helper, args = std::move(args), id, action]() -> loop::Msg {
    auto child = runPrivileged(helper, args);
    if (!child) return privilegedMsg{id, action, std::nullopt, child.error()};
    return privilegedMsg{id, action, std::move(*child), std::nullopt};
  });
}

loop::Cmd awaitPrivileged(core::WatchedChild child, int64_t id, std::string action) {
  return loop::Do("awaitPrivileged:" + action, [child = std::move(child), id, action]() -> loop::Msg {
    // Blocks until the child has ended; the log is read only after that, so it holds the child's
    // last lines.
    const core::RunResult r = child.Wait();
    return privilegedExitMsg{id, action, readLogLines(), exitError(r)};
  });
}

// The first line that starts with "Error:" wins, without that prefix; otherwise the last line that
// is not blank. "Error: no route" followed by "cleaning up" gives "no route".
std::string logFailure(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    if (l.starts_with("Error:")) return std::string(core::TrimSpace(std::string_view(l).substr(6)));
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view t = core::TrimSpace(*it);
    if (!t.empty()) return std::string(t);
  }
  return "no output";
}

core::Error manualHint(const privilege::Helper& helper, const std::vector<std::string>& args) {
  if (!helper.Available()) return core::Error(privilege::kErrNoHelper);
  return core::Errorf("{} would not authorise without a prompt. Run this in another terminal:\n  {}veltra-vpn {}",
                      helper.Name, helper.Prefix(), joinedArgs(args));
}

loop::Cmd onElevatePrimed(model& m, const elevatePrimedMsg& msg) {
  if (msg.id == m.busy.cancelledID) {
    // The cancelled connect never got as far as a child.
    m.busy.cancelledID = 0;
    return {};
  }
  if (msg.id != m.busy.id) return {};
  if (msg.err) {
    clearBusy(m);
    // Without a helper there was nothing to decline: the error says what to install.
    std::string text = msg.err->Is(privilege::kErrNoHelper) ? msg.err->Message()
                                                            : m.run.helper.Name + " declined: " + msg.err->Message();
    setNotice(m, std::move(text), noticeLevel::error);
    return {};
  }
  // A prime that succeeded need not leave a cached authorisation, so it is asked for again;
  // without one the user gets the command to run by hand.
  if (elevationReady(m)) return privileged(m, msg.args, msg.id, msg.action);
  clearBusy(m);
  setNotice(m, manualHint(m.run.helper, msg.args).Message(), noticeLevel::warning);
  return {};
}

loop::Cmd onPrivileged(model& m, const privilegedMsg& msg) {
  if (msg.id == m.busy.cancelledID) {
    // A connect cancelled before its start was known: its child must still
    // be watched, so that the cancel goes on until it has ended.
    if (msg.child) return awaitPrivileged(*msg.child, msg.id, msg.action);
    m.busy.cancelledID = 0;
    return {};
  }
  if (msg.id != m.busy.id) return {};
  if (!msg.child) {
    clearBusy(m);
    setNotice(m, msg.err ? msg.err->Message() : std::string("start failed"), noticeLevel::error);
    return {};
  }
  m.shown.log = true;
  return loop::Batch(readSessionLog(), awaitPrivileged(*msg.child, msg.id, msg.action));
}

loop::Cmd onPrivilegedExit(model& m, const privilegedExitMsg& msg) {
  m.shown.logLines = msg.lines;
  if (msg.id == m.busy.cancelledID) m.busy.cancelledID = 0;
  // applyLink may have ended the action already when the interface changed; the exit then leaves
  // its log lines but no notice, even if it failed.
  if (msg.id != m.busy.id || m.busy.label.empty()) return {};
  if (msg.err) {
    clearBusy(m);
    m.shown.log = true;
    setNotice(m, msg.action + " failed: " + logFailure(msg.lines), noticeLevel::error);
    m.busy.quitting = false;  // a quit that waited for this action is called off
    return {};
  }
  // A cancelled connect whose child outlived the disconnect had not yet
  // taken the connect lock, so the disconnect found nothing to stop.
  if (m.busy.cancelledID != 0) return cancelAgain(m);
  clearBusy(m);
  // The quit flag is read after clearBusy, which therefore has to leave it alone.
  return m.busy.quitting ? loop::Quit() : loop::Cmd{};
}

// Say connect 4 was cancelled by disconnect 5. If 5 exits first, this pauses and disconnect 6
// follows; once 4 exits, cancelledID is 0 and the exit of 6 ends the action. The label and id stay
// set during the pause, since onCancelAgain checks both.
loop::Cmd cancelAgain(model& m) {
  if (++m.busy.cancelRounds > kCancelRounds) {
    clearBusy(m);
    m.busy.quitting = false;
    setNotice(m, "the cancelled connect is still starting \u2014 press d once it is up", noticeLevel::warning);
    return {};
  }
  return loop::Tick("cancelAgain", kCancelPause, [id = m.busy.id](auto) -> loop::Msg { return cancelAgainMsg{id}; });
}

loop::Cmd onCancelAgain(model& m, const cancelAgainMsg& msg) {
  if (msg.id != m.busy.id || m.busy.label.empty()) return {};
  if (m.busy.cancelledID == 0) {
    // The connect ended during the pause.
    clearBusy(m);
    return m.busy.quitting ? loop::Quit() : loop::Cmd{};
  }
  // The new disconnect gets its own id while cancelledID is kept, so its exit comes back to the
  // same check.
  return startPrivileged(m, "Cancelling", "disconnect", {"disconnect"});
}

}  // namespace veltra::tui

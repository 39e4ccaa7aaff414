/*
 * Keeps the model's idea of the session in step with what the service answers: noteAuth and
 * endSession both drop the account data through clearSession, and signedOut reads the flag it
 * sets.
 */
#include "ui/tui/session.h"

#include "api/errors.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

void noteAuth(model& m, const std::optional<core::Error>& err) {
  if (!err) {
    m.account.sessionDead = false;
    return;
  }
  if (!api::IsServiceStatus(*err, 401)) return;
  // Tested before clearSession sets the flag, which is what keeps repeated 401s to one notice.
  if (!m.account.sessionDead) {
    setNotice(m, "session expired \u2014 sign in again from the Settings pane", noticeLevel::warning);
  }
  clearSession(m, true);
  m.settings.cursor = 0;
}

bool signedOut(const model& m) { return !m.fx.hasTokens() || m.account.sessionDead; }

void clearSession(model& m, bool dead) {
  m.account.sessionDead = dead;
  m.account.info.reset();
  m.account.billing.reset();
  m.account.devices.clear();
  m.account.passkeys.clear();
}

void endSession(model& m) {
  clearSession(m, false);
  m.list.servers.clear();
  m.list.err.reset();
  m.list.latency.clear();
  m.list.cursor = 0;  // the list is empty now
  m.settings.cursor = 0;
}

}  // namespace veltra::tui

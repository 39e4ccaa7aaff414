/*
 * Lists the account's passkeys and turns keys into rename and removal requests. The handlers
 * change the model at once, while the request itself sits in a loop::Do command that holds only
 * copied strings and the client pointer. Its outcome comes back as passkeyDoneMsg to
 * onPasskeyDone, which clears the working text and, after a success, fetches the account again
 * instead of editing the list here. The cursor ties the drawn row to the passkey acted on; it is
 * not corrected when the list shrinks, so selectedPasskey checks it before indexing.
 */
#include "ui/tui/overlays/passkeys.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "api/client.h"
#include "core/text.h"
#include "ui/tui/confirm.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/passkey_enrol.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// What the rename input shows for `name` before any key: the name as the
// input keeps it (sanitised, cut at its limit).
std::string asTyped(const model& m, const std::string& name) {
  // A copy, so the text in the live input stays as it is while the probe applies the same limit.
  // With the limit of 64, a stored name of 500 letters comes back as its first 64.
  input::TextInput probe = m.overlays.pk.input;
  probe.SetValue(name);
  return std::string(core::TrimSpace(probe.Value()));
}

}  // namespace

// The prompt's width is subtracted when a rename sizes the input, and the limit decides what
// asTyped makes of a long stored name.
passkeyState newPasskeyState() {
  passkeyState s;
  s.input.prompt = "name ";
  s.input.limit = 64;
  return s;
}

loop::Cmd openPasskeys(model& m) {
  if (signedOut(m)) return notSignedIn();
  // Closing comes before the flag is set: this overlay has a close hook too, which would clear the
  // flag again in the other order.
  closeOverlays(m);
  m.overlays.pk.open = true;
  m.overlays.pk.cursor = 0;
  return {};
}

// Gives a copy, which stays usable after the list is refilled. Empty for an empty list or a cursor
// off either end: with one passkey, cursor 1 gives nothing.
std::optional<models::PasskeyInfo> selectedPasskey(const model& m) {
  const int c = m.overlays.pk.cursor;
  if (c < 0 || c >= static_cast<int>(m.account.passkeys.size())) return std::nullopt;
  return m.account.passkeys[static_cast<size_t>(c)];
}

loop::Cmd handlePasskeyKey(model& m, const loop::Key& k) {
  const int n = static_cast<int>(m.account.passkeys.size());
  const std::string s = k.String();
  if (kPasskeyAdd.answers(s)) return passkeyAddForm(m, openPasskeys);
  // Not clamped: a cursor left past a list that shrank moves from there.
  if (auto st = stepCursor(s, m.overlays.pk.cursor, n)) {
    m.overlays.pk.cursor = st->to;
  } else if (kPasskeyBack.answers(s)) {
    m.overlays.pk.open = false;
  } else if (kPasskeyRename.answers(s)) {
    const auto p = selectedPasskey(m);
    if (!p) return notice("no passkey to rename \u2014 press a to add one", noticeLevel::warning);
    // From here passkeyRenameOverlay counts as open and handlePasskeyRename is its key handler.
    m.overlays.pk.renaming = true;
    // Four cells and the prompt come off the screen width: 80 columns leave 80 - 4 - 5 = 71 for
    // the name. The floor of 1 keeps a very narrow screen from giving zero or a negative width.
    m.overlays.pk.input.width = std::max(1, m.screen.width - 4 - visibleWidth(m.overlays.pk.input.prompt));
    m.overlays.pk.input.SetValue(p->Name);
    m.overlays.pk.input.CursorEnd();
    return m.overlays.pk.input.Focus();
  } else if (kPasskeyRemove.answers(s)) {
    const auto p = selectedPasskey(m);
    if (!p) return notice("no passkey to remove", noticeLevel::warning);
    // The question keeps its own copy of the passkey, so a yes removes the one it named even if
    // the list or the cursor has changed meanwhile.
    askConfirm(m, "Remove " + p->Name + "? It stops signing you into the VPN and into Veltra email.",
               [p = *p](model& mm) { return removePasskey(mm, p); });
  }
  return {};
}

std::vector<std::string> passkeyHints(const model&) {
  return hints({&kPasskeyAdd, &kPasskeyRename, &kPasskeyRemove, &kPasskeyBack});
}

loop::Cmd handlePasskeyRename(model& m, const loop::Key& k) {
  auto& pk = m.overlays.pk;
  const std::string s = k.String();
  // Everything but save and cancel is text, so letters such as x or q are typed here instead of
  // acting on the list.
  if (!kRenameCancel.answers(s) && !kRenameSave.answers(s)) return pk.input.Update(k);
  // Editing ends before the name is checked, so a blank name also leaves the input and only the
  // warning remains.
  pk.renaming = false;
  pk.input.Blur();
  if (kRenameCancel.answers(s)) return {};
  const auto p = selectedPasskey(m);
  // The list may have shrunk below the cursor during typing; the rename then ends without a
  // request.
  if (!p) return {};
  const std::string name(core::TrimSpace(pk.input.Value()));
  if (name.empty()) return notice("a passkey needs a name", noticeLevel::warning);
  // Unchanged: the stored name, or what the input made of a stored name it
  // could not hold whole (longer than its limit).
  if (name == p->Name || name == asTyped(m, p->Name)) return {};
  return renamePasskey(m, p->ID, name);
}

loop::Cmd removePasskey(model& m, const models::PasskeyInfo& p) {
  api::Client* c = m.run.client;
  // Returns before the working text is set, since without a request no answer would come to clear
  // it.
  if (c == nullptr) return {};
  m.overlays.pk.working = "Removing";
  // The id and name are copied because the command runs later, when p may no longer exist.
  return loop::Do("removePasskey", [c, id = p.ID, name = p.Name]() -> loop::Msg {
    passkeyDoneMsg msg{name + " removed", std::nullopt};
    if (auto st = c->RemovePasskey(id); !st) msg.err = clean(st.error());
    return msg;
  });
}

loop::Cmd renamePasskey(model& m, const std::string& id, const std::string& name) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.overlays.pk.working = "Renaming";
  return loop::Do("renamePasskey", [c, id, name]() -> loop::Msg {
    passkeyDoneMsg msg{"renamed to " + name, std::nullopt};
    if (auto st = c->RenamePasskey(id, name); !st) msg.err = clean(st.error());
    return msg;
  });
}

loop::Cmd onPasskeyDone(model& m, const passkeyDoneMsg& msg) {
  m.overlays.pk.working.clear();
  if (msg.err) {
    setNotice(m, msg.err->Message(), noticeLevel::error);
    return {};
  }
  // The action text lacks its first word, so "key1 removed" is shown as "passkey key1 removed".
  // The fetch brings in the changed list; a failure skips it because nothing was changed.
  return loop::Batch(notice("passkey " + msg.action, noticeLevel::success), fetchAccount(m));
}

std::string viewPasskeys(model& m) {
  auto& pk = m.overlays.pk;
  std::vector<std::string> lines =
      heading("Passkeys", plural(static_cast<int64_t>(m.account.passkeys.size()), "passkey") + " enrolled", "");
  lines.push_back("  " + dimStyle.Render("One passkey signs you into the VPN and into Veltra email."));
  lines.emplace_back();
  int focus = 3;
  // Work in progress takes the place of the whole list, not just of the row concerned.
  if (!pk.working.empty()) {
    lines.push_back("  " + warnStyle.Render(spinnerFrame(m) + " " + pk.working + "\u2026"));
  } else if (m.account.passkeys.empty()) {
    lines.push_back("  " + warnStyle.Render("None enrolled."));
    lines.emplace_back();
    lines.push_back("  " + dimStyle.Render("press a to enrol one \u2014 it needs a security key plugged in"));
  } else {
    for (size_t i = 0; i < m.account.passkeys.size(); ++i) {
      const auto& p = m.account.passkeys[i];
      const bool here = static_cast<int>(i) == pk.cursor;
      std::string line = here && pk.renaming ? "  " + pk.input.View()
                                             : "  " + pad(p.Name.empty() ? "Unnamed passkey" : p.Name, 30) +
                                                   dimStyle.Render("added " + shortDate(p.CreatedAt));
      lines.push_back(rowRender(m, line, here));
    }
    // A cursor outside the list leaves the focus on the first row.
    if (pk.cursor >= 0 && pk.cursor < static_cast<int>(m.account.passkeys.size())) focus = 3 + pk.cursor;
  }
  return window(m, pk.scroll, lines, focus);
}

// The rename input, drawn in the list by viewPasskeys. Its footer shows
// whenever a rename is under way, on any pane.
const overlay passkeyRenameOverlay = {
    .name = "passkey rename",
    .open = [](const model& m) { return m.overlays.pk.open && m.overlays.pk.renaming; },
    .hinted = [](const model& m) { return m.overlays.pk.renaming; },
    .keys = handlePasskeyRename,
    .plain =
        [](const model&) {
          return plainHints({&kRenameSave, &kRenameCancel});
        },
};

// Keys and body on the Settings pane only; its hints whenever it is open.
const overlay passkeysOverlay = {
    .name = "passkeys",
    .open = [](const model& m) { return m.overlays.pk.open; },
    .hinted = [](const model& m) { return m.overlays.pk.open; },
    .keys = handlePasskeyKey,
    .view = viewPasskeys,
    .hints = passkeyHints,
    .close = [](model& m) { m.overlays.pk.open = false; },
};

}  // namespace veltra::tui

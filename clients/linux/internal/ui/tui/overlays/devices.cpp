/*
 * Shows the account's registered devices and turns a key on one of them into a question, then a
 * command, then an answer. An accepted question runs removeDevice or signOutAllDevices; these set
 * a working text, which viewDevices draws in place of the list until onDeviceDone clears it. The
 * commands carry copies and report back through a deviceDoneMsg, so they don't touch the model
 * from inside. The rows are m.account.devices, which a successful removal refreshes through
 * fetchAccount instead of erasing the entry here. Since the cursor is a plain index into that
 * list, it is clamped or range-checked before use.
 */
#include "ui/tui/overlays/devices.h"

#include <limits.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "api/client.h"
#include "ui/tui/confirm.h"
#include "ui/tui/effects/commands.h"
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

std::string hostName() {
  // The buffer is zeroed and its last byte is kept out of the call, so the name stays terminated
  // even if gethostname cuts it short.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

std::string count(size_t n) { return plural(static_cast<int64_t>(n), "device"); }

}  // namespace

loop::Cmd openDevices(model& m) {
  if (signedOut(m)) return notSignedIn();
  closeOverlays(m);
  // Set after closeOverlays, because this overlay's own close hook clears the same flag.
  m.overlays.dev.open = true;
  m.overlays.dev.cursor = 0;
  return {};
}

std::string thisDevice(const model& m) {
  const std::string host = hostName();
  if (host.empty()) return "";
  std::string id;
  int matches = 0;
  for (const auto& d : m.account.devices) {
    if (d.Platform != "linux" || d.Name != host) continue;
    ++matches;
    id = d.ID;
  }
  // With two matching entries id holds the later one, so the count decides: an ambiguous host name
  // marks no device as this one.
  return matches == 1 ? id : "";
}

// Hands back a copy, so the result outlives a refresh of the list.
std::optional<models::DeviceInfo> selectedDevice(const model& m) {
  const int c = m.overlays.dev.cursor;
  if (c < 0 || c >= static_cast<int>(m.account.devices.size())) return std::nullopt;
  return m.account.devices[static_cast<size_t>(c)];
}

loop::Cmd handleDeviceKey(model& m, const loop::Key& k) {
  const int n = static_cast<int>(m.account.devices.size());
  // The list may have shrunk since the last key: cursor 2 over one device becomes 0 before
  // anything is selected.
  m.overlays.dev.cursor = clampIndex(m.overlays.dev.cursor, n);
  const std::string s = k.String();
  if (auto st = stepCursor(s, m.overlays.dev.cursor, n)) {
    m.overlays.dev.cursor = st->to;
  } else if (kDeviceBack.answers(s)) {
    m.overlays.dev.open = false;
  } else if (kDeviceRemove.answers(s)) {
    const auto d = selectedDevice(m);
    if (!d) return notice("no device to remove", noticeLevel::warning);
    const std::string self = thisDevice(m);
    // Without the emptiness check, an entry with an empty ID would equal the empty "no match"
    // result and be called this computer.
    const std::string question = !self.empty() && d->ID == self
                                     ? "Remove " + d->Name + "? That is this computer, and its tunnel drops now."
                                     : "Remove " + d->Name + "? It has to sign in again to use the VPN.";
    // The device is captured by value, so the yes removes the one named in the question even if
    // the list or cursor has changed by then.
    askConfirm(m, question, [d = *d](model& mm) { return removeDevice(mm, d); });
  } else if (kDeviceSignOutAll.answers(s)) {
    if (n == 0) return notice("no devices registered", noticeLevel::warning);
    askConfirm(m, "Sign out every device? Every session is revoked and every tunnel drops, this one included.",
               [](model& mm) -> loop::Cmd {
                 // The first yes only opens this second question. Its count is read at that
                 // moment, not when the key was pressed.
                 askConfirm(mm,
                            "Confirm: sign out all " + count(mm.account.devices.size()) + ". You sign in again here.",
                            signOutAllDevices);
                 return {};
               });
  }
  return {};
}

std::vector<std::string> deviceHints(const model&) { return hints({&kDeviceRemove, &kDeviceSignOutAll, &kDeviceBack}); }

loop::Cmd removeDevice(model& m, const models::DeviceInfo& d) {
  api::Client* c = m.run.client;
  // Returns before the working text is set; otherwise no answer would ever come to clear it.
  if (c == nullptr) return {};
  m.overlays.dev.working = "Removing";
  return loop::Do("removeDevice", [c, id = d.ID, name = d.Name]() -> loop::Msg {
    deviceDoneMsg msg{name + " removed", false, std::nullopt};
    if (auto st = c->RemoveDevice(id); !st) msg.err = clean(st.error());
    return msg;
  });
}

loop::Cmd signOutAllDevices(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.overlays.dev.working = "Signing out";
  return loop::Do("signOutAllDevices", [c]() -> loop::Msg {
    auto n = c->SignOutAllDevices();
    if (!n) return deviceDoneMsg{"", false, clean(n.error())};
    // The number comes from the service's answer, not from the length of the list on screen.
    return deviceDoneMsg{plural(*n, "device") + " signed out", true, std::nullopt};
  });
}

loop::Cmd onDeviceDone(model& m, const deviceDoneMsg& msg) {
  auto& dev = m.overlays.dev;
  // Cleared for every outcome, failures included, so that the list comes back.
  dev.working.clear();
  if (msg.err) {
    setNotice(m, msg.err->Message(), noticeLevel::error);
    return {};
  }
  if (msg.signedOut) {
    clearSession(m, true);
    m.settings.cursor = 0;
    dev.open = false;
    dev.cursor = 0;
    setNotice(m, msg.action + " \u2014 press l to sign in again", noticeLevel::warning);
    return {};
  }
  // Moves up with the removal: after the second of two devices goes, cursor 1 becomes 0 and still
  // fits the shorter list once it is fetched.
  if (dev.cursor > 0) --dev.cursor;
  return loop::Batch(notice(msg.action, noticeLevel::success), fetchAccount(m));
}

std::string viewDevices(model& m) {
  auto& dev = m.overlays.dev;
  std::vector<std::string> lines = heading("Devices", count(m.account.devices.size()) + " registered", "");
  lines.push_back("  " + dimStyle.Render("Each signed-in client holds one slot; removing one drops its tunnel."));
  lines.emplace_back();
  int focus = 3;
  if (!dev.working.empty()) {
    lines.push_back("  " + warnStyle.Render(spinnerFrame(m) + " " + dev.working + "\u2026"));
  } else if (m.account.devices.empty()) {
    lines.push_back("  " + warnStyle.Render("None registered."));
    lines.emplace_back();
    lines.push_back("  " + dimStyle.Render("a device is registered the first time it connects"));
  } else {
    // Looked up once per draw, as each call asks the system for the host name and scans the list.
    const std::string self = thisDevice(m);
    for (size_t i = 0; i < m.account.devices.size(); ++i) {
      const auto& d = m.account.devices[i];
      std::string line = "  " + pad(d.Name.empty() ? "Unnamed device" : d.Name, 28) +
                         pad(dimStyle.Render(d.Platform), 12) + dimStyle.Render("seen " + shortDate(d.LastSeen));
      if (!self.empty() && d.ID == self) line += okStyle.Render("  this device");
      lines.push_back(rowRender(m, line, static_cast<int>(i) == dev.cursor));
    }
    if (dev.cursor >= 0 && dev.cursor < static_cast<int>(m.account.devices.size())) focus = 3 + dev.cursor;
  }
  return window(m, dev.scroll, lines, focus);
}

// Keys and body on the Settings pane only; its hints whenever it is open.
const overlay devicesOverlay = {
    .name = "devices",
    .open = [](const model& m) { return m.overlays.dev.open; },
    .hinted = [](const model& m) { return m.overlays.dev.open; },
    .keys = handleDeviceKey,
    .view = viewDevices,
    .hints = deviceHints,
    .close = [](model& m) { m.overlays.dev.open = false; },
};

}  // namespace veltra::tui

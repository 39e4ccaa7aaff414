// The devices overlay: this computer among the devices, the list as drawn,
// the removal and sign-out questions, and the answers.
#include "ui/tui/overlays/devices.h"

#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/errors.h"
#include "platform/cells/width.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/layout.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using platform::cells::StripEscapes;
using testutil::Key;
using testutil::TestUI;

std::string Host() {
  // A failure is reported with EXPECT because the fatal ASSERT macros can't be used in a function
  // that returns a value.
  char host[HOST_NAME_MAX + 1] = {};
  EXPECT_EQ(::gethostname(host, sizeof host - 1), 0);
  return host;
}

// The default time is the one the list tests expect to see drawn as "seen 2024-01-02".
models::DeviceInfo Device(std::string id, std::string name, std::string platform,
                          std::string seen = "2024-01-02T03:04:05Z") {
  return {std::move(id), std::move(name), std::move(platform), std::move(seen)};
}

// Starts with the overlay open on the Settings pane and the focus in its content, where it takes
// keys. An empty command from openDevices shows that it opened, since a refusal returns a notice.
struct DevicesUI : TestUI {
  DevicesUI() {
    m.screen.current = &settingsPane;
    m.screen.focus = contentFocus;
    EXPECT_FALSE(openDevices(m));
  }
  // Draws afresh on each call and strips the styling, so the tests compare text and columns only.
  std::vector<std::string> Body() {
    std::vector<std::string> out;
    for (const auto& l : splitLines(viewDevices(m))) out.push_back(StripEscapes(l));
    return out;
  }
};

TEST(DevicesTest, ThisComputer) {
  const std::string host = Host();
  ASSERT_FALSE(host.empty());
  struct Case {
    std::string name;
    std::vector<models::DeviceInfo> devices;
    std::string want;
  };
  // "two alike" would give "b" if the last match simply won. "Linux" and the host name with an
  // added "x" show that case and the full length both count.
  const Case cases[] = {
      {"one match", {Device("a", "phone", "android"), Device("b", host, "linux")}, "b"},
      {"two alike", {Device("a", host, "linux"), Device("b", host, "linux")}, ""},
      {"another platform's spelling", {Device("a", host, "Linux")}, ""},
      {"another name", {Device("a", host + "x", "linux")}, ""},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    DevicesUI ui;
    ui.m.account.devices = c.devices;
    EXPECT_EQ(thisDevice(ui.m), c.want) << c.name;
  }
}

TEST(DevicesTest, TheList) {
  DevicesUI ui;
  auto lines = ui.Body();
  // Heading, caption, blank, "None registered.", blank and the explanation make six lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "  Devices  0 devices registered");
  EXPECT_EQ(lines[3], "  None registered.");
  EXPECT_EQ(lines[5], "  a device is registered the first time it connects");
  // With nothing to act on, both keys answer with a notice and ask no question.
  EXPECT_EQ(ui.Labels(Key("x")), std::vector<std::string>{"notice:no device to remove"});
  EXPECT_EQ(ui.Labels(Key("X")), std::vector<std::string>{"notice:no devices registered"});

  const std::string longName(500, 'n');
  ui.m.account.devices = {Device("a", Host(), "linux"), Device("b", "", "android"), Device("c", longName, "linux")};
  lines = ui.Body();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "  Devices  3 devices registered");
  // The row under the cursor is expected to be filled to 80 cells. Its text takes 2 + 28 + 12 + 15
  // + 13 = 70 when the host name fits its column; the other rows end with their text.
  EXPECT_EQ(lines[3],
            platform::cells::Pad(
                "  " + pad(Host(), 28) + platform::cells::Pad("linux", 12) + "seen 2024-01-02  this device", 80));
  EXPECT_EQ(lines[4], "  " + platform::cells::Pad("Unnamed device", 28) + platform::cells::Pad("android", 12) +
                          "seen 2024-01-02");
  EXPECT_EQ(lines[5], "  " + std::string(26, 'n') + "\u2026 " + platform::cells::Pad("linux", 12) + "seen 2024-01-02");

  ui.m.overlays.dev.working = "Removing";
  lines = ui.Body();
  // The three devices are still in the model, but the working line stands in their place: three
  // lines of head and one of progress.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "  \u280b Removing\u2026");
}

// A name or a platform too long for its column is cut with "…" and a
// blank still closes the column, so it never runs into the next one.
TEST(DevicesTest, LongNamesKeepToTheirColumns) {
  // The name column is 28 cells with its closing blank, so 27 characters fit whole while 28 are
  // cut to 26 plus the mark and the blank. The platform column of 12 likewise keeps 10 characters.
  struct Case {
    std::string name, platform, line;
  } cases[] = {
      {std::string(27, 'W'), "linux", "  " + std::string(27, 'W') + " linux       seen 2024-01-02"},
      {std::string(28, 'W'), "linux", "  " + std::string(26, 'W') + "\u2026 linux       seen 2024-01-02"},
      {std::string(40, 'W'), "linux", "  " + std::string(26, 'W') + "\u2026 linux       seen 2024-01-02"},
      {"box", "linux-x86_64-desktop", "  box                         linux-x86_\u2026 seen 2024-01-02"},
  };
  for (const auto& c : cases) {
    DevicesUI ui;
    ui.m.account.devices = {Device("a", "other", "linux"), Device("b", c.name, c.platform)};
    EXPECT_EQ(ui.Body()[4], c.line) << c.name << " " << c.platform;
  }
}

TEST(DevicesTest, Questions) {
  DevicesUI ui;
  ui.m.account.devices = {Device("a", Host(), "linux"), Device("b", "phone", "android"), Device("c", "", "linux")};
  // No command comes back: the key only puts the question in the model.
  EXPECT_FALSE(ui.Send(Key("x")));
  EXPECT_EQ(ui.m.question.text, "Remove " + Host() + "? That is this computer, and its tunnel drops now.");
  EXPECT_EQ(ui.Labels(Key("n")), std::vector<std::string>{"notice:cancelled"});
  // No device is this computer: one without an id is not taken for it.
  ui.m.account.devices[0].Name = "elsewhere";
  // With no host match thisDevice returns an empty id, which this entry's empty ID would equal if
  // the two were compared unguarded.
  ui.m.account.devices[0].ID = "";
  (void)ui.Send(Key("x"));
  EXPECT_EQ(ui.m.question.text, "Remove elsewhere? It has to sign in again to use the VPN.");
  (void)ui.Send(Key("n"));

  (void)ui.Send(Key("j"));
  (void)ui.Send(Key("j"));
  (void)ui.Send(Key("j"));  // the last: stays
  // Three steps down from row 0 over three devices end at index 2 instead of wrapping round.
  EXPECT_EQ(ui.m.overlays.dev.cursor, 2);
  (void)ui.Send(Key("x"));
  EXPECT_EQ(ui.m.question.text, "Remove ? It has to sign in again to use the VPN.");
  EXPECT_EQ(ui.Labels(Key("y")), std::vector<std::string>{"removeDevice"});
  EXPECT_EQ(ui.m.overlays.dev.working, "Removing");

  // Two questions; only the second yes signs out.
  ui.m.overlays.dev.working.clear();
  EXPECT_FALSE(ui.Send(Key("X")));
  EXPECT_EQ(ui.m.question.text,
            "Sign out every device? Every session is revoked and every tunnel drops, this one included.");
  // The first yes yields no command, only the next question.
  EXPECT_FALSE(ui.Send(Key("y")));
  EXPECT_EQ(ui.m.question.text, "Confirm: sign out all 3 devices. You sign in again here.");
  EXPECT_EQ(ui.Labels(Key("n")), std::vector<std::string>{"notice:cancelled"});
  // A no at the second question leaves nothing started, so the whole sequence has to be gone
  // through again below.
  EXPECT_EQ(ui.m.overlays.dev.working, "");
  (void)ui.Send(Key("X"));
  (void)ui.Send(Key("y"));
  EXPECT_EQ(ui.Labels(Key("y")), std::vector<std::string>{"signOutAllDevices"});
  EXPECT_EQ(ui.m.overlays.dev.working, "Signing out");

  // The list shrank under the cursor: the next key clamps it.
  ui.m.account.devices.resize(1);
  // Index 2 lies past the single remaining device; the key clamps it to 0, and moving up from
  // there stays at 0.
  ui.m.overlays.dev.cursor = 2;
  (void)ui.Send(Key("k"));
  EXPECT_EQ(ui.m.overlays.dev.cursor, 0);
}

TEST(DevicesTest, Answers) {
  DevicesUI ui;
  // Filled in so that finding it empty after the sign-out shows that the session was cleared.
  ui.m.account.info = models::AccountInfo{};
  ui.m.account.devices = {Device("a", "one", "linux"), Device("b", "two", "linux")};
  ui.m.overlays.dev.cursor = 1;
  ui.m.overlays.dev.working = "Removing";
  // A removal answers with both a notice and a new account fetch, since the handler doesn't erase
  // the entry itself.
  EXPECT_EQ(ui.Labels(deviceDoneMsg{"two removed", false, std::nullopt}),
            (std::vector<std::string>{"notice:two removed", "fetchAccount"}));
  EXPECT_EQ(ui.m.overlays.dev.cursor, 0);
  EXPECT_EQ(ui.m.overlays.dev.working, "");

  // A failed removal starts no fetch: the list keeps both entries and the overlay stays open, with
  // the service's message as the notice.
  EXPECT_FALSE(ui.Send(deviceDoneMsg{"one removed", false, api::StatusError{404, "device not found", {}}.ToError()}));
  EXPECT_EQ(ui.m.notice.text, "device not found");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::error);
  EXPECT_EQ(ui.m.account.devices.size(), 2u);
  EXPECT_TRUE(ui.m.overlays.dev.open);

  // Any value but 0 would do; it makes the reset visible.
  ui.m.settings.cursor = 3;
  EXPECT_FALSE(ui.Send(deviceDoneMsg{"2 devices signed out", true, std::nullopt}));
  EXPECT_EQ(ui.m.notice.text, "2 devices signed out \u2014 press l to sign in again");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::warning);
  EXPECT_FALSE(ui.m.overlays.dev.open);
  EXPECT_TRUE(ui.m.account.sessionDead);
  EXPECT_FALSE(ui.m.account.info);
  EXPECT_TRUE(ui.m.account.devices.empty());
  EXPECT_EQ(ui.m.settings.cursor, 0);
  // The key now meets a dead session, so opening is refused with the notice instead of showing an
  // empty list.
  EXPECT_EQ(ui.Labels(Key("D")), std::vector<std::string>{"notice:sign in first \u2014 press l"});
}

}  // namespace
}  // namespace veltra::tui

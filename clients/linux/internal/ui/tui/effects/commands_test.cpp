// The background commands run for real: against the local test service for
// the account data, and on files for the session log.
#include "ui/tui/effects/commands.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "api/client_testing.h"
#include "ui/tui/app/update.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/session.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;

// Runs a command on the test's own thread and returns its message as M. It uses EXPECT because
// ASSERT needs a function returning void; on a wrong type the test goes on with a default M.
template <class M>
M Answer(const loop::Cmd& c) {
  EXPECT_TRUE(c);
  const loop::Msg msg = c ? c.Run() : loop::Msg();
  const M* m = msg.As<M>();
  EXPECT_NE(m, nullptr);
  return m ? *m : M{};
}

bool Clean(std::string_view s) {
  // The bytes are read as unsigned, since with a signed char the bytes of UTF-8 text from 0x80 up
  // would be negative and count as control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

class CommandsTest : public api::testutil::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A fatal failure or a skip in the base only returns from the base's SetUp, so it must be
    // checked here before the client is used.
    if (HasFatalFailure() || IsSkipped()) return;
    ui_.m.run.client = &client();
  }
  // The requests as "METHOD path" in the order recorded, which lets a test check both which steps
  // ran and their sequence.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : svc().Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  TestUI ui_;
};

TEST_F(CommandsTest, AccountFetchInFourSteps) {
  accountMsg a = Answer<accountMsg>(fetchAccount(ui_.m));
  // Still raised, because the answer is only inspected here and not sent to the model.
  EXPECT_TRUE(ui_.m.account.loading);
  EXPECT_FALSE(a.err);
  ASSERT_TRUE(a.info);
  EXPECT_EQ(a.info->Email, "user@veltra.test");
  EXPECT_TRUE(a.billing);
  EXPECT_EQ(Paths(),
            std::vector<std::string>({"GET /api/v1/account", "GET /api/v1/billing/status",
                                      "GET /api/v1/account/webauthn/credentials", "GET /api/v1/account/devices"}));

  // The later steps fail silently: the answer lacks their part.
  ASSERT_TRUE(svc().Reset());
  // Two of the three later steps fail with different codes, and the account's own data must still
  // arrive without an error.
  ASSERT_TRUE(svc().Script("GET", "/api/v1/billing/status", 500, R"({"error":"billing down"})"));
  ASSERT_TRUE(svc().Script("GET", "/api/v1/account/devices", 503, "{}"));
  a = Answer<accountMsg>(fetchAccount(ui_.m));
  EXPECT_FALSE(a.err);
  EXPECT_TRUE(a.info);
  EXPECT_FALSE(a.billing);
  EXPECT_TRUE(a.devices.empty());

  // The account's failure is the answer, and nothing else is asked.
  ASSERT_TRUE(svc().Reset());
  ASSERT_TRUE(svc().Script("GET", "/api/v1/account", 500, R"({"error":"account down"})"));
  a = Answer<accountMsg>(fetchAccount(ui_.m));
  ASSERT_TRUE(a.err);
  EXPECT_EQ(a.err->Message(), "account down");
  EXPECT_FALSE(a.info);
  // Only one entry: the reset dropped the requests recorded earlier, and accountSteps returned
  // before asking for billing.
  EXPECT_EQ(Paths(), std::vector<std::string>({"GET /api/v1/account"}));
}

// The account fetch answered 401 by the service expires the session only
// when the service refused the refresh as well. A refresh answered by a
// page in front of the service is no verdict: the pane shows why the
// access was not renewed, and the session stays.
TEST_F(CommandsTest, AnAccountFetchExpiresTheSessionOnlyOnARefusedRefresh) {
  const std::string expired = "session expired \u2014 sign in again from the Settings pane";
  struct Case {
    const char* name;
    veltra::testing::ScriptedAnswer refresh;
    bool expires;
    std::string shown;  // the account's error
  };
  const Case cases[] = {
      {"a page's 503 to the refresh",
       {.status = 503,
        .body = "<html><h1>503 Service Unavailable</h1></html>",
        .headers = {{"Content-Type", "text/html"}}},
       false,
       "could not renew the access token: HTTP 503 from a page in front of the service"},
      {"the service's refusal", {.status = 401, .body = R"({"error":"invalid refresh token"})"}, true, "token expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc().Reset());
    // Restored in each round because a refused refresh removes the stored pair, as the last check
    // of the loop shows.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    ASSERT_TRUE(svc().Script("GET", "/api/v1/account", 401, R"({"error":"token expired"})"));
    // A copy, since the table is const; the method and path are the same for both cases and are
    // filled in here.
    veltra::testing::ScriptedAnswer refresh = c.refresh;
    refresh.method = "POST";
    refresh.path = "/api/v1/auth/refresh";
    ASSERT_TRUE(svc().Script(refresh));
    // A new UI for each case, so that an expired session from one round cannot carry over to the
    // next.
    TestUI ui;
    ui.m.run.client = &client();
    (void)ui.Send(Answer<accountMsg>(fetchAccount(ui.m)));
    EXPECT_EQ(ui.m.account.sessionDead, c.expires);
    // Compares two booleans, so it also fails when the notice appears although the session should
    // stay.
    EXPECT_EQ(ui.m.notice.text == expired, c.expires) << ui.m.notice.text;
    ASSERT_TRUE(ui.m.account.err);
    // The pane shows the refresh problem for the 503 page, but the account's own "token expired"
    // once the service has refused the refresh.
    EXPECT_EQ(ui.m.account.err->Message(), c.shown);
    EXPECT_EQ(tokens_.Get().has_value(), !c.expires);
  }
}

TEST_F(CommandsTest, ServiceTextsReachTheModelClean) {
  ASSERT_TRUE(svc().Script("GET", "/api/v1/whoami", 200, R"({"ip":"203.0.113.7\u001b[2J","country":"D\u0007E"})"));
  whoMsg w = Answer<whoMsg>(fetchWho(ui_.m));
  ASSERT_TRUE(w.who);
  EXPECT_EQ(w.who->IP, "203.0.113.7[2J");
  EXPECT_EQ(w.who->Country, "DE");

  ASSERT_TRUE(svc().Script("GET", "/api/v1/servers", 200,
                           R"({"servers":[{"id":"de-1","city":"Ber\u001b]0;x\u0007lin","location":"de\r",)"
                           R"("online":true,"public_ip":"192.0.2.1\n"}],"count":1})"));
  serversMsg s = Answer<serversMsg>(fetchServers(ui_.m));
  ASSERT_EQ(s.servers.size(), 1u);
  // Checks a control byte in the middle of a text as well as a trailing carriage return and
  // newline.
  for (const std::string& f : {s.servers[0].City, s.servers[0].Location, s.servers[0].PublicIP}) {
    EXPECT_TRUE(Clean(f)) << f;
  }

  // An error text from the service is cleaned and keeps its status, so a
  // 401 still expires the session.
  ASSERT_TRUE(svc().Reset());
  veltra::testing::ScriptedAnswer denied{.method = "*",
                                         .path = "/api/v1/servers",
                                         .status = 401,
                                         .body = R"({"error":"expired\u001b[31m token\u0000"})",
                                         .count = 0};
  ASSERT_TRUE(svc().Script(denied));
  // The refresh must be refused too, because a 401 to the list alone does not expire the session.
  ASSERT_TRUE(
      svc().Script({.method = "POST", .path = "/api/v1/auth/refresh", .status = 401, .body = "{}", .count = 0}));
  s = Answer<serversMsg>(fetchServers(ui_.m));
  ASSERT_TRUE(s.err);
  EXPECT_TRUE(Clean(s.err->Message())) << s.err->Message();
  // Called directly, as the answer does not go through the update here; it can see the 401 only if
  // cleaning kept the status.
  noteAuth(ui_.m, s.err);
  EXPECT_TRUE(ui_.m.account.sessionDead);

  ASSERT_TRUE(svc().Script("GET", "/api/v1/canary", 200, R"({"statement":"all\u001b[2J well","date":"x"})"));
  canaryMsg c = Answer<canaryMsg>(fetchCanary(ui_.m));
  EXPECT_TRUE(ui_.m.settings.canary.loading);
  EXPECT_TRUE(Clean(c.result.Reason)) << c.result.Reason;
}

TEST_F(CommandsTest, VersionFetchGivesUpAfterFiveSeconds) {
  // The answer is held back for 6.5 s, longer than kVersionTimeout but well within the client's
  // general 30 s. Empty versions instead of 9.9.9 therefore show that the shorter deadline
  // applied.
  ASSERT_TRUE(svc().Script("GET", "/api/v1/version", 200,
                           R"({"latest_client_version":"9.9.9","min_client_version":"9.0.0"})", 6500));
  versionMsg v = Answer<versionMsg>(fetchVersion(ui_.m));
  EXPECT_EQ(v.latest, "");
  EXPECT_EQ(v.min, "");
}

TEST_F(CommandsTest, SettingsSync) {
  const std::map<std::string, core::Json> values = {{"kill_switch", true}};
  // Run gives back an empty message, which converts to false.
  EXPECT_FALSE(syncSettings(ui_.m, values).Run()) << "success answers nothing";
  const auto reqs = svc().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].body, R"({"kill_switch":true})");

  ASSERT_TRUE(svc().Script("PUT", "/api/v1/account/settings", 500, R"({"error":"db down"})"));
  noticeMsg n = Answer<noticeMsg>(syncSettings(ui_.m, values));
  EXPECT_EQ(n.text, "saved locally, not synced to your account: db down");
  EXPECT_EQ(n.level, noticeLevel::warning);
  // The flag is the third value that syncSettings puts into its notice.
  EXPECT_TRUE(n.followUp) << "it answers an earlier change, so it waits behind a warning still being read";
}

TEST(SyncSettingsTest, SkipsWhenThereIsNothingToPush) {
  const std::map<std::string, core::Json> values = {{"dns_blocking", false}};
  TestUI ui;
  // The baseline: the command is built but never run, so no service is needed. Each check after it
  // breaks one condition and restores it before the next, so that only one reason can apply.
  EXPECT_TRUE(syncSettings(ui.m, values));
  EXPECT_FALSE(syncSettings(ui.m, {}));
  ui.tokens = false;
  EXPECT_FALSE(syncSettings(ui.m, values));
  ui.tokens = true;
  ui.m.account.sessionDead = true;
  EXPECT_FALSE(syncSettings(ui.m, values));
  ui.m.account.sessionDead = false;
  ui.m.run.client = nullptr;
  EXPECT_FALSE(syncSettings(ui.m, values));
}

TEST(RecheckCanaryTest, NotWhileOneRuns) {
  TestUI ui;
  EXPECT_EQ(loop::Labels(recheckCanary(ui.m)), std::vector<std::string>({"fetchCanary"}));
  EXPECT_TRUE(ui.m.settings.canary.loading);
  // The first command was never run, so its flag is still up and blocks the second.
  EXPECT_FALSE(recheckCanary(ui.m));
  ui.m.settings.canary.loading = false;
  ui.m.run.client = nullptr;
  EXPECT_FALSE(recheckCanary(ui.m));
  // Without a client the flag must stay down, as no answer would ever come to lower it.
  EXPECT_FALSE(ui.m.settings.canary.loading);
}

// Points HOME at a temporary directory, since the log path is derived from it, and puts the old
// value back afterwards so that other tests are not affected.
class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
    // Opening a file for writing does not create its directories, so Write depends on this one.
    std::filesystem::create_directories(home_.path() / ".config" / "veltra-vpn");
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }
  // The temporary stream closes at the end of the statement, so the text is on disk before Read
  // looks for it.
  void Write(const std::string& text) { std::ofstream(logPath(), std::ios::binary) << text; }
  std::vector<std::string> Read() { return Answer<logMsg>(readSessionLog()).lines; }

  veltra::testing::TempDir home_;
  std::string old_home_;
};

TEST_F(SessionLogTest, LastLines) {
  EXPECT_EQ(logPath(), (home_.path() / ".config/veltra-vpn/tui-session.log").string());
  EXPECT_TRUE(Read().empty()) << "missing";

  std::string text;
  for (int i = 1; i <= 250; ++i) text += "line " + std::to_string(i) + "\n";
  // The blank lines at the end are dropped before counting. Of the 250 numbered lines the last 200
  // remain, which are 51 to 250.
  Write(text + "\n\n");
  auto lines = Read();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "line 51");
  EXPECT_EQ(lines.back(), "line 250");

  Write("\n\n\n");
  EXPECT_TRUE(Read().empty());
  // Spaces and an inner blank line are kept, and a last line without a newline still counts.
  Write("  kept as it is  \n\nlast");
  EXPECT_EQ(Read(), std::vector<std::string>({"  kept as it is  ", "", "last"}));
}

TEST_F(SessionLogTest, OutsideBytesAreCleaned) {
  // Here whole escape sequences vanish, the colours, the window title and the screen clearing, and
  // not just their ESC byte. Each of the two invalid bytes becomes one replacement character.
  Write("\033[91mError: \033[0mno route\r\n\033]0;title\007bad \xff\xfe utf8\n\033[2J\033[Hcleared\n");
  EXPECT_EQ(Read(), std::vector<std::string>({"Error: no route", "bad \uFFFD\uFFFD utf8", "cleared"}));
}

TEST_F(SessionLogTest, AHugeLogGivesItsTail) {
  // One line of 3 MiB comes first. It must be missing from the result altogether, not show up as a
  // cut-off piece ahead of the two short lines.
  std::string text(3 << 20, 'x');
  text += "\nsecond to last\nlast\n";
  Write(text);
  EXPECT_EQ(Read(), std::vector<std::string>({"second to last", "last"}));
}

}  // namespace
}  // namespace veltra::tui

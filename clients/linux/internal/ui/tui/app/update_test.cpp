// The update loop driven by messages: what each message changes and which
// commands it asks for (by label, never run).
#include "ui/tui/app/update.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/errors.h"
#include "models/server_testing.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/servers/latency.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using namespace std::chrono_literals;
using models::testing::Server;
using testutil::StatusErr;
using testutil::TestUI;
using Labels = std::vector<std::string>;

// The IDs s0, s1 and so on also serve as the keys of latency answers; all the servers share one
// address, as nothing here is really probed.
std::vector<models::ServerInfo> Servers(int n) {
  std::vector<models::ServerInfo> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Server("s" + std::to_string(i), {.location = "de", .city = "Berlin", .ip = "192.0.2.1"}));
  return out;
}

// Fills every part of the account, so that a test can see each of them cleared.
accountMsg FullAccount() {
  accountMsg a;
  a.info = models::AccountInfo{};
  a.info->Email = "user@veltra.test";
  a.billing = models::BillingStatus{};
  a.devices = {models::DeviceInfo{"d1", "laptop", "linux", ""}};
  a.passkeys = {models::PasskeyInfo{"p1", "key", ""}};
  return a;
}

// A message type that the route table does not name.
struct Unknown {
  int x = 0;
};

// Each row gets a fresh fixture: before prepares the model, msg is sent, then the labels of the
// returned command and the changed model are compared.
TEST(UpdateTest, EachMessage) {
  struct Case {
    const char* name;
    // May be empty, in which case the model starts as the fixture made it; check has no such test
    // and must be given in each row.
    std::function<void(model&)> before;
    loop::Msg msg;
    Labels labels;
    std::function<void(const model&)> check;
  };
  const Case cases[] = {
      {"window size",
       {},
       loop::WindowSize{100, 30},
       {},
       [](const model& m) {
         EXPECT_EQ(m.screen.width, 100);
         EXPECT_EQ(m.screen.height, 30);
       }},
      {"status read",
       {},
       statusMsg{tunnel::PublicStatus{.interface = "veltravpn0"}},
       {},
       [](const model& m) {
         // An ASSERT inside the lambda leaves only the lambda, which is enough to guard the
         // dereference that follows.
         ASSERT_TRUE(m.tunnel.status);
         EXPECT_EQ(m.tunnel.status->interface, "veltravpn0");
       }},
      {"status unreadable drops the old one",
       [](model& m) { m.tunnel.status = tunnel::PublicStatus{}; },
       statusMsg{},
       {},
       [](const model& m) { EXPECT_FALSE(m.tunnel.status); }},
      {"public address re-check",
       {},
       recheckWhoMsg{},
       {"fetchWho"},
       [](const model& m) { EXPECT_TRUE(m.who.loading); }},
      {"public address",
       [](model& m) { m.who.loading = true; },
       whoMsg{models::WhoAmI{"203.0.113.7", "DE"}, {}},
       {},
       [](const model& m) {
         EXPECT_FALSE(m.who.loading);
         // Needed before the dereference below, as the answer is optional.
         ASSERT_TRUE(m.who.answer);
         EXPECT_EQ(m.who.answer->IP, "203.0.113.7");
         EXPECT_FALSE(m.who.err);
       }},
      {"failed public address keeps the last one",
       [](model& m) {
         m.who.answer = models::WhoAmI{"203.0.113.7", "DE"};
       },
       whoMsg{std::nullopt, core::Error("request failed: timeout")},
       {},
       [](const model& m) {
         // The old answer must outlive the failure, with the error stored next to it.
         ASSERT_TRUE(m.who.answer);
         EXPECT_EQ(m.who.answer->Country, "DE");
         ASSERT_TRUE(m.who.err);
         EXPECT_EQ(m.who.err->Message(), "request failed: timeout");
       }},
      {"servers start a sweep",
       [](model& m) { m.list.loading = true; },
       serversMsg{Servers(2), {}},
       {"ping:1"},
       [](const model& m) {
         EXPECT_FALSE(m.list.loading);
         EXPECT_EQ(m.list.servers.size(), 2u);
         // Two servers fit in one chunk, hence the single ping:1 label; the flag is up as soon as
         // the command is built.
         EXPECT_TRUE(m.list.pinging);
       }},
      {"an empty list starts no sweep", {}, serversMsg{}, {}, [](const model& m) { EXPECT_FALSE(m.list.pinging); }},
      {"a failed fetch starts no sweep",
       [](model& m) { m.list.servers = Servers(3); },
       serversMsg{{}, core::Error("request failed: reset")},
       {},
       [](const model& m) {
         // Three servers were there before; the failed answer carries none and still replaces
         // them.
         EXPECT_TRUE(m.list.servers.empty());
         EXPECT_TRUE(m.list.err);
         EXPECT_FALSE(m.list.pinging);
         // A broken connection says nothing about the sign-in, so the session stays alive.
         EXPECT_FALSE(m.account.sessionDead);
       }},
      {"no server online starts no sweep",
       {},
       serversMsg{{Server("a", {.location = "de", .city = "Berlin", .online = false, .ip = "192.0.2.1"}),
                   Server("b", {.location = "de", .city = "Berlin"})},
                  {}},
       {},
       [](const model& m) { EXPECT_FALSE(m.list.pinging); }},
      {"account",
       [](model& m) { m.account.loading = true; },
       FullAccount(),
       {},
       [](const model& m) {
         EXPECT_FALSE(m.account.loading);
         ASSERT_TRUE(m.account.info);
         EXPECT_EQ(m.account.devices.size(), 1u);
         EXPECT_EQ(m.account.passkeys.size(), 1u);
       }},
      {"a failed account fetch clears the account but keeps the session",
       [](model& m) { (void)Update(m, FullAccount()); },
       accountMsg{.err = StatusErr(500)},
       {},
       [](const model& m) {
         // Unlike the public address, the account is not kept after a failure: each part is
         // overwritten by the empty one in the message.
         EXPECT_FALSE(m.account.info);
         EXPECT_FALSE(m.account.billing);
         EXPECT_TRUE(m.account.devices.empty());
         EXPECT_TRUE(m.account.passkeys.empty());
         EXPECT_TRUE(m.account.err);
         EXPECT_FALSE(m.account.sessionDead);
         // A 500 is stored as the account's error but raises no notice; only an expired session
         // does that here.
         EXPECT_EQ(m.notice.text, "");
       }},
      {"a newer version",
       {},
       versionMsg{"2.1.0", "1.0.0"},
       {"notice:Veltra VPN 2.1.0 is out \u2014 update with your package manager"},
       [](const model& m) {
         // The fixture's build is 2.0.0, so 2.1.0 is newer and the minimum of 1.0.0 is met. In the
         // next row the minimum of 2.5 is above it, and the unsupported notice comes in place of
         // the update one.
         EXPECT_EQ(m.versionCheck.published, "2.1.0");
         EXPECT_FALSE(m.versionCheck.unsupported);
       }},
      {"below the minimum",
       {},
       versionMsg{"3.0.0", "2.5"},
       {"notice:this build is no longer supported \u2014 install 2.5 or later"},
       [](const model& m) { EXPECT_TRUE(m.versionCheck.unsupported); }},
      {"a failed version fetch", {}, versionMsg{}, {}, [](const model& m) { EXPECT_EQ(m.versionCheck.published, ""); }},
      {"canary",
       [](model& m) { m.settings.canary.loading = true; },
       canaryMsg{std::nullopt, {crypto::CanaryStatus::NotPublished, "none"}},
       {},
       [](const model& m) {
         EXPECT_FALSE(m.settings.canary.loading);
         // Having no canary published is still an answer, so the state counts as loaded.
         EXPECT_TRUE(m.settings.canary.loaded);
         EXPECT_EQ(m.settings.canary.result.Status, crypto::CanaryStatus::NotPublished);
       }},
      {"session log",
       {},
       logMsg{{"a", "b"}},
       {},
       [](const model& m) {
         EXPECT_EQ(m.shown.logLines, Labels({"a", "b"}));
       }},
      {"notice",
       {},
       noticeMsg{"saved", noticeLevel::success},
       {},
       [](const model& m) {
         EXPECT_EQ(m.notice.text, "saved");
         EXPECT_EQ(m.notice.level, noticeLevel::success);
         // No tick has passed yet, so the full count is left.
         EXPECT_EQ(m.notice.ttl, 32);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUI ui;
    if (c.before) c.before(ui.m);
    // Labels also sends the message, so it has to come before the check of the model.
    EXPECT_EQ(ui.Labels(c.msg), c.labels);
    c.check(ui.m);
  }
}

TEST(UpdateTest, UnknownMessagesChangeNothing) {
  TestUI ui;
  (void)ui.Send(FullAccount());
  // The drawn screen stands for the whole visible state; the account is filled first so that there
  // is something to lose.
  const std::string before = View(ui.m);
  // The string spells a command label and still matches nothing: routing goes by the type of the
  // message, not by its content.
  for (const loop::Msg& msg : {loop::Msg(Unknown{3}), loop::Msg(std::string("tick")), loop::Msg(42)}) {
    EXPECT_FALSE(ui.Send(msg));
  }
  EXPECT_EQ(View(ui.m), before);
  EXPECT_TRUE(ui.m.account.info);
}

TEST(UpdateTest, InitAsksInOrder) {
  TestUI ui;
  EXPECT_EQ(loop::Labels(Init(ui.m)),
            Labels({"tick", "pollLink", "fetchWho", "fetchVersion", "fetchCanary", "fetchServers", "fetchAccount"}));
  // No command has been run at this point: the flags go up while the commands are built, so the
  // first frame can already show them.
  EXPECT_TRUE(ui.m.who.loading && ui.m.settings.canary.loading && ui.m.list.loading && ui.m.account.loading);

  TestUI out;
  // Read through the hasTokens hook when Init runs, so setting it after construction is in time.
  out.tokens = false;
  EXPECT_EQ(loop::Labels(Init(out.m)), Labels({"tick", "pollLink", "fetchWho", "fetchVersion", "fetchCanary"}));
  EXPECT_FALSE(out.m.list.loading || out.m.account.loading);
}

TEST(UpdateTest, TickPollsAndReadsTheLogWhileBusy) {
  TestUI ui;
  loop::Cmd c = ui.Send(tickMsg{ui.clock});
  EXPECT_EQ(loop::Labels(c), Labels({"tick", "pollLink", "pollStatus"}));
  // The next tick comes first in the batch and carries the delay. At 250 ms a tick, the 32 ticks
  // of a notice last 8 seconds.
  EXPECT_EQ(c.Children().front().Delay(), 250ms);
  EXPECT_EQ(ui.m.screen.frame, 1);
  // The label alone makes the program busy enough to read the log; no action or id is set.
  ui.m.busy.label = "Connecting";
  EXPECT_EQ(ui.Labels(tickMsg{ui.clock}), Labels({"tick", "pollLink", "pollStatus", "readSessionLog"}));
}

TEST(UpdateTest, NoticeLivesThirtyTwoTicks) {
  TestUI ui;
  // The clock stands still here: a notice is counted down by ticks received, not by time passed.
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) (void)ui.Send(tickMsg{ui.clock});
  };
  ticks(5);  // set at some tick k
  (void)ui.Send(noticeMsg{"first", noticeLevel::error});
  // 31 of the 32 ticks leave the notice with one to go, so the next tick removes it.
  ticks(31);
  EXPECT_EQ(ui.m.notice.text, "first");
  ticks(1);
  EXPECT_EQ(ui.m.notice.text, "");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::error);  // the level stays

  // A newer notice replaces text, level and count at once.
  (void)ui.Send(noticeMsg{"old", noticeLevel::error});
  // Uses up 20 of the old notice's 32 ticks. If the new one took over that count it would be gone
  // after 12 more, not still there after 31.
  ticks(20);
  (void)ui.Send(noticeMsg{"new", noticeLevel::info});
  EXPECT_EQ(ui.m.notice.level, noticeLevel::info);
  ticks(31);
  EXPECT_EQ(ui.m.notice.text, "new");
  ticks(1);
  EXPECT_EQ(ui.m.notice.text, "");
}

// A follow-up (the failed account push) never replaces a warning the user
// has not had time to read: it waits until that one has been shown for 16
// ticks, in whichever order the two arrive; what a key does still shows at
// once.
TEST(UpdateTest, AFollowUpWaitsBehindAWarningStillBeingRead) {
  const noticeMsg killSwitch{"kill switch off: if the tunnel drops, traffic leaves in the clear", noticeLevel::warning};
  // The last field marks this notice as a follow-up, the only one of the four that can be made to
  // wait.
  const noticeMsg pushFailed{"saved locally, not synced to your account: HTTP 503", noticeLevel::warning, true};
  const noticeMsg saved{"Kill switch = on", noticeLevel::success};
  const noticeMsg refused{"unknown setting: Theme", noticeLevel::error};
  struct Case {
    const char* what;
    noticeMsg first;
    int gap;  // ticks between the two
    noticeMsg second;
    // In the first case the warning has been up for 1 tick when the push fails, so 15 more make
    // its 16. The follow-up then starts with a full count of 32 and is gone at 15 + 32 = 47. With
    // no gap it waits all 16 ticks and goes at 48.
    std::vector<std::pair<int, std::string>> seen;  // ticks after the second, the notice then
  } cases[] = {
      {"the push fails right after the warning",
       killSwitch,
       1,
       pushFailed,
       {{0, killSwitch.text}, {14, killSwitch.text}, {15, pushFailed.text}, {46, pushFailed.text}, {47, ""}}},
      {"the push's answer comes first",
       pushFailed,
       0,
       killSwitch,
       {{0, killSwitch.text}, {15, killSwitch.text}, {16, pushFailed.text}, {47, pushFailed.text}, {48, ""}}},
      {"the warning was read", killSwitch, 16, pushFailed, {{0, pushFailed.text}, {32, ""}}},
      {"after a success", saved, 1, pushFailed, {{0, pushFailed.text}, {32, ""}}},
      {"a key's own notice", killSwitch, 1, refused, {{0, refused.text}, {32, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestUI ui;
    (void)ui.Send(c.first);
    for (int i = 0; i < c.gap; ++i) (void)ui.Send(tickMsg{ui.clock});
    (void)ui.Send(c.second);
    // Carries on from one checkpoint to the next, so each tick in seen counts from the second
    // notice, not from the checkpoint before.
    int at = 0;
    for (const auto& [tick, text] : c.seen) {
      for (; at < tick; ++at) (void)ui.Send(tickMsg{ui.clock});
      EXPECT_EQ(ui.m.notice.text, text) << "after " << tick << " ticks";
    }
  }
}

TEST(UpdateTest, UnauthorisedFetchesExpireTheSessionOnce) {
  TestUI ui;
  (void)ui.Send(FullAccount());
  // Any place but the top will do: it shows below whether the cursor was reset.
  ui.m.settings.cursor = 4;
  const std::string expired = "session expired \u2014 sign in again from the Settings pane";

  // A page in front of the API that answers 401 is not the service's word.
  const core::Error page = api::StatusError{.Code = 401, .ForeignBody = true}.ToError();
  (void)ui.Send(serversMsg{{}, core::Error::Wrap("get servers", page)});
  // The foreign 401 arrives wrapped, yet its mark is still found and the account is kept.
  EXPECT_TRUE(ui.m.account.info);
  (void)ui.Send(accountMsg{.err = page});
  EXPECT_FALSE(ui.m.account.sessionDead);
  EXPECT_NE(ui.m.notice.text, expired);
  EXPECT_EQ(ui.m.settings.cursor, 4);

  // Found inside a wrapped error.
  (void)ui.Send(serversMsg{{}, core::Error::Wrap("get servers", StatusErr(401, "token expired"))});
  // This 401 has no foreign mark, so it ends the session: the account is cleared, the cursor goes
  // to the top and the warning appears.
  EXPECT_TRUE(ui.m.account.sessionDead);
  EXPECT_EQ(ui.m.notice.text, expired);
  EXPECT_EQ(ui.m.notice.level, noticeLevel::warning);
  EXPECT_FALSE(ui.m.account.info);
  EXPECT_TRUE(ui.m.account.devices.empty() && ui.m.account.passkeys.empty());
  EXPECT_EQ(ui.m.settings.cursor, 0);

  // Five ticks bring the notice from 32 down to 27; showing it again would put the count back to
  // 32.
  for (int i = 0; i < 5; ++i) (void)ui.Send(tickMsg{ui.clock});
  (void)ui.Send(accountMsg{.err = StatusErr(401)});
  EXPECT_EQ(ui.m.notice.ttl, 27) << "the second 401 must not show the notice again";
  EXPECT_TRUE(ui.m.account.sessionDead);

  // Other statuses leave the session as it is.
  (void)ui.Send(serversMsg{{}, StatusErr(403)});
  // A 403 does not revive the session either, since that takes a fetch without an error.
  EXPECT_TRUE(ui.m.account.sessionDead);

  // A later good fetch revives it.
  EXPECT_EQ(ui.Labels(serversMsg{Servers(1), {}}), Labels({"ping:1"}));
  // The server list alone is enough to clear the mark; no account answer has come in since.
  EXPECT_FALSE(ui.m.account.sessionDead);
}

TEST(UpdateTest, ReconnectMarkerAgainstConnectedAt) {
  struct Case {
    const char* name;
    std::optional<SystemTime> connected;
    bool dirty_after;
  };
  // A fixed time keeps the one-second steps on either side exact.
  const SystemTime at = testutil::FixedTime();
  const Case cases[] = {
      {"connected later", at + 1s, false},
      {"connected at the same time", at, true},
      {"connected earlier", at - 1s, true},
      {"no start time", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUI ui;
    ui.m.settings.dirty = true;
    ui.m.settings.dirtyAt = at;
    (void)ui.Send(statusMsg{tunnel::PublicStatus{.interface = "veltravpn0", .connected_at = c.connected}});
    // Only a start time strictly after the change clears the mark; an equal or absent one proves
    // no reconnect.
    EXPECT_EQ(ui.m.settings.dirty, c.dirty_after);
  }
}

TEST(UpdateTest, SlowActionNoticeOnceAfterTwoMinutes) {
  struct Case {
    const char* action;
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"connect", "Connecting to de-ber-01",
       "Connecting to de-ber-01 is taking longer than usual \u2014 L shows the log, d cancels it"},
      {"disconnect", "Disconnecting", "Disconnecting is taking longer than usual \u2014 L shows the log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    TestUI ui;
    // Set by hand to look like a running action, so no helper or child process is needed.
    ui.m.busy.label = c.label;
    ui.m.busy.action = c.action;
    ui.m.busy.id = 1;
    ui.m.busy.start = ui.clock;
    (void)ui.Send(tickMsg{ui.clock + 120s});
    // Exactly 120 seconds is not yet slow; the tick 250 ms later is the first beyond the limit.
    // The time is taken from the tick message, as the fixture's clock does not move.
    EXPECT_FALSE(ui.m.busy.slow);
    EXPECT_EQ(ui.m.notice.text, "");
    (void)ui.Send(tickMsg{ui.clock + 120s + 250ms});
    EXPECT_TRUE(ui.m.busy.slow);
    EXPECT_EQ(ui.m.notice.text, c.text);
    EXPECT_EQ(ui.m.notice.level, noticeLevel::warning);
    // Emptied so that a second showing could be told from the first one still standing.
    ui.m.notice.text.clear();
    (void)ui.Send(tickMsg{ui.clock + 200s});
    EXPECT_EQ(ui.m.notice.text, "") << "shown once per action";
  }
}

TEST(UpdateTest, LatencySweepRoundsAndRetries) {
  TestUI ui;
  // 17 probe targets: chunks of 8, 8 and 1 in one batch.
  loop::Cmd c = ui.Send(serversMsg{Servers(17), {}});
  ASSERT_EQ(c.kind(), loop::Cmd::Kind::kBatch);
  EXPECT_EQ(loop::Labels(c), Labels({"ping:1", "ping:1", "ping:1"}));
  // Counts chunks still to answer, not servers: 17 targets make 3.
  EXPECT_EQ(ui.m.list.pingPending, 3);
  EXPECT_TRUE(ui.m.list.pinging);
  // A second sweep cannot start while one runs.
  EXPECT_FALSE(ui.Send(serversMsg{Servers(17), {}}));
  ui.m.list.pingPending = 3;

  std::map<std::string, int64_t> got;
  // Gives s0 to s14 the values 10 to 24. With s3 set to 0 next and s15 and s16 left out, three
  // servers remain unmeasured.
  for (int i = 0; i < 15; ++i) got["s" + std::to_string(i)] = 10 + i;
  got["s3"] = 0;  // below 1 counts as not measured
  // The first two answers of the round only lower the count, so they give no command, even the
  // empty one.
  EXPECT_FALSE(ui.Send(latencyMsg{got, 1}));
  EXPECT_FALSE(ui.Send(latencyMsg{{}, 1}));
  c = ui.Send(latencyMsg{{}, 1});  // the last chunk decides
  EXPECT_EQ(loop::Labels(c), Labels({"pingRetry:2"}));
  EXPECT_EQ(c.Delay(), 300ms);
  // The only command this test really runs: its answer is the message that starts round 2.
  const loop::Msg answer = c.Run();
  const auto* retry = answer.As<pingRetryMsg>();
  ASSERT_NE(retry, nullptr);
  ASSERT_EQ(retry->targets.size(), 3u);  // s3, s15, s16 in list order
  EXPECT_EQ(retry->targets[0].ID, "s3");
  EXPECT_EQ(retry->targets[2].ID, "s16");
  // Servers sets no port, yet the target must carry 443.
  EXPECT_EQ(retry->targets[0].Port, 443);

  // Three targets fit in one chunk, so round 2 has a single ping and one answer ends it.
  EXPECT_EQ(ui.Labels(*retry), Labels({"ping:2"}));
  // s3 now has its value, but s15 and s16 are still open, which calls for round 3.
  EXPECT_EQ(ui.Labels(latencyMsg{{{"s3", 7}}, 2}), Labels({"pingRetry:3"}));
  EXPECT_EQ(ui.m.list.latency["s3"], 7);
  EXPECT_EQ(ui.Labels(pingRetryMsg{unmeasured(ui.m), 3}), Labels({"ping:3"}));
  // After round 3 no fourth round starts, whatever is left.
  EXPECT_FALSE(ui.Send(latencyMsg{{}, 3}));
  EXPECT_FALSE(ui.m.list.pinging);
  // A server that stayed silent has no entry at all, so a lookup must allow for a missing key;
  // reading with [] would add a 0.
  EXPECT_FALSE(ui.m.list.latency.contains("s15"));
}

// Both servers fit in one chunk and both answer, so nothing is left to retry and the sweep ends
// after round 1.
TEST(UpdateTest, LatencyRoundWhereEveryServerAnsweredEndsTheSweep) {
  TestUI ui;
  (void)ui.Send(serversMsg{Servers(2), {}});
  EXPECT_FALSE(ui.Send(latencyMsg{{{"s0", 5}, {"s1", 9}}, 1}));
  EXPECT_FALSE(ui.m.list.pinging);
  EXPECT_EQ(ui.m.list.pingPending, 0);
}

}  // namespace
}  // namespace veltra::tui

// The tunnel actions: every refusal, the label, action word and arguments
// each start hands to the privileged child, and the quit request.
#include "ui/tui/effects/actions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/effects/privileged_testing.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Primed;
using testutil::TestUI;
using Args = std::vector<std::string>;

using Fixture = testutil::HelperUI;

void LinkUp(model& m) { m.tunnel.link.Up = true; }
// Sets only the published status and leaves the link down, which is how disconnect gets past its
// link check to the kill switch branch.
void Stranded(model& m) { m.tunnel.status = tunnel::PublicStatus{.killswitch_active = true}; }

// Each case breaks one precondition and expects exactly one warning notice. The checks in connect
// run in a fixed order, session, tokens, busy, identifier and then route, so a case must leave the
// earlier ones satisfied to reach its own.
TEST(ActionsTest, Refusals) {
  struct Case {
    const char* name;
    std::function<void(TestUI&)> setup;
    std::function<loop::Cmd(model&)> act;
    std::string text;
  };
  // Captures the identifier by value, since the returned lambda is stored in the table and runs
  // long after the parameter is gone.
  const auto connectTo = [](std::string id) { return [id](model& m) { return connect(m, id); }; };
  // The 300 character case fails the limit of 64 and is wider than 40 cells, so the notice shows
  // 39 letters plus the ellipsis. In the escape case only the ESC byte is dropped and the harmless
  // "[2J" stays visible.
  const Case cases[] = {
      {"session expired, token file there", [](TestUI& t) { t.m.account.sessionDead = true; }, connectTo("de-1"),
       "session expired \u2014 sign in again from the Settings pane"},
      {"signed out", [](TestUI& t) { t.tokens = false; }, connectTo(""), "not signed in \u2014 press l to sign in"},
      {"busy",
       [](TestUI& t) {
         t.m.busy.label = "Disconnecting";
         t.m.busy.action = "disconnect";
         t.m.busy.id = 4;
       },
       connectTo("de-1"), "Disconnecting already in progress"},
      {"multi-hop without an exit",
       [](TestUI& t) {
         // Both exits are cleared because either one alone would let connect start.
         t.cfg.MultiHop = true;
         t.cfg.ExitServerID.clear();
         t.cfg.ExitCountry.clear();
       },
       connectTo(""), "multi-hop needs an exit: pick a country in Settings, or a server here"},
      {"connected, nothing to switch to", [](TestUI& t) { LinkUp(t.m); }, connectTo(""),
       "already connected \u2014 open Servers and pick one to switch to"},
      {"option as id", {}, connectTo("-m"), "invalid server id \u201c-m\u201d \u2014 letters, digits and hyphens only"},
      {"long option as id",
       {},
       connectTo("--detach"),
       "invalid server id \u201c--detach\u201d \u2014 letters, digits and hyphens only"},
      {"blank in id",
       {},
       connectTo("a b"),
       "invalid server id \u201ca b\u201d \u2014 letters, digits and hyphens only"},
      {"path as id",
       {},
       connectTo("../x"),
       "invalid server id \u201c../x\u201d \u2014 letters, digits and hyphens only"},
      {"300 characters",
       {},
       connectTo(std::string(300, 'a')),
       "invalid server id \u201c" + std::string(39, 'a') + "\u2026\u201d \u2014 letters, digits and hyphens only"},
      {"escape in id",
       {},
       connectTo("x\x1b[2Jy"),
       "invalid server id \u201cx[2Jy\u201d \u2014 letters, digits and hyphens only"},
      {"disconnect while disconnecting",
       [](TestUI& t) {
         t.m.busy.label = "Clearing the kill switch";
         // The action word decides here: with "connect" the same call would start a cancel instead
         // of refusing.
         t.m.busy.action = "disconnect";
         t.m.busy.id = 2;
       },
       disconnect, "Clearing the kill switch already in progress"},
      {"disconnect with nothing up", {}, disconnect, "not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Cases written with {} hold an empty function, which must not be called.
    if (c.setup) c.setup(f.ui);
    // Taken after the setup, because the busy cases put a label there themselves.
    const std::string busyBefore = f.ui.m.busy.label;
    const int64_t seqBefore = f.ui.m.busy.seq;
    const loop::Cmd cmd = c.act(f.ui.m);
    // Comparing the whole list also shows that no privileged step was queued next to the notice.
    ASSERT_EQ(loop::Labels(cmd), std::vector<std::string>{"notice:" + c.text});
    // The label carries only the text, so the command has to run before its level can be checked.
    const loop::Msg got = cmd.Run();
    const auto* n = got.As<noticeMsg>();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->level, noticeLevel::warning);
    EXPECT_EQ(f.ui.m.busy.label, busyBefore) << "a refusal changes no state";
    EXPECT_EQ(f.ui.m.busy.seq, seqBefore);
    EXPECT_TRUE(f.helper.machine.ran.empty()) << "not even the helper's check ran";
  }
}

// Each case gives the label shown to the user and the arguments for the child separately, since
// they differ: with a saved multi-hop exit the label names the exit while the child gets a bare
// "connect".
TEST(ActionsTest, Starts) {
  struct Case {
    const char* name;
    std::function<void(TestUI&)> setup;
    std::function<loop::Cmd(model&)> act;
    std::string label;
    std::string action;
    Args args;
  };
  const auto connectTo = [](std::string id) { return [id](model& m) { return connect(m, id); }; };
  const Case cases[] = {
      {"single hop", {}, connectTo("de-1"), "Connecting to de-1", "connect", {"connect", "de-1"}},
      {"multi-hop to a server",
       [](TestUI& t) { t.cfg.MultiHop = true; },
       connectTo("de-1"),
       "Connecting via de-1",
       "connect",
       {"connect", "--exit-server", "de-1"}},
      {"saved route", {}, connectTo(""), "Connecting", "connect", {"connect"}},
      {"multi-hop exit node",
       [](TestUI& t) {
         // With both exits set the server wins over the country, so the label says ch-2 and not
         // DE.
         t.cfg.MultiHop = true;
         t.cfg.ExitServerID = "ch-2";
         t.cfg.ExitCountry = "DE";
       },
       connectTo(""),
       "Connecting via ch-2",
       "connect",
       {"connect"}},
      {"multi-hop exit country",
       [](TestUI& t) {
         t.cfg.MultiHop = true;
         // Without an exit server connect falls back to the country for its label.
         t.cfg.ExitServerID.clear();
         t.cfg.ExitCountry = "DE";
       },
       connectTo(""),
       "Connecting via DE",
       "connect",
       {"connect"}},
      {"switch",
       [](TestUI& t) { LinkUp(t.m); },
       connectTo("fr-3"),
       "Switching to fr-3",
       "connect",
       {"connect", "fr-3"}},
      {"disconnect", [](TestUI& t) { LinkUp(t.m); }, disconnect, "Disconnecting", "disconnect", {"disconnect"}},
      {"stranded kill switch",
       [](TestUI& t) { Stranded(t.m); },
       disconnect,
       "Clearing the kill switch",
       "disconnect",
       {"disconnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.setup) c.setup(f.ui);
    // A start takes the next number after seq, so 6 must give the identifier 7 below. A start that
    // always used 1 would fail here.
    f.ui.m.busy.seq = 6;
    const loop::Cmd cmd = c.act(f.ui.m);
    EXPECT_EQ(f.ui.m.busy.label, c.label);
    EXPECT_EQ(f.ui.m.busy.action, c.action);
    EXPECT_EQ(f.ui.m.busy.id, 7);
    // The start time comes from the test's own clock, which makes an exact comparison possible.
    EXPECT_EQ(f.ui.m.busy.start, f.ui.clock);
    EXPECT_TRUE(f.ui.m.shown.log);
    auto primed = Primed(cmd);
    ASSERT_TRUE(primed) << "nothing cached: the helper's prompt first";
    EXPECT_EQ(primed->id, 7);
    EXPECT_EQ(primed->action, c.action);
    EXPECT_EQ(primed->args, c.args);
    // A single command rather than a batch; the one start that adds a notice is checked after the
    // loop.
    EXPECT_EQ(cmd.kind() == loop::Cmd::Kind::kBatch, false) << "no notice besides";
  }

  // A switch while multi-hop is on goes out single hop, and says so.
  Fixture f;
  LinkUp(f.ui.m);
  f.ui.cfg.MultiHop = true;
  const loop::Cmd cmd = connect(f.ui.m, "fr-3");
  EXPECT_EQ(loop::Labels(cmd),
            (std::vector<std::string>{"prime:sudo", "notice:multi-hop off for this switch: fr-3 is a single hop"}));
  // The arguments have no --exit-server, unlike a fresh multi-hop connect to the same server.
  EXPECT_EQ(Primed(cmd)->args, Args({"connect", "fr-3"}));
}

TEST(ActionsTest, CancelReplacesTheConnect) {
  Fixture f;
  (void)connect(f.ui.m, "de-1");
  // The connect is the first action of a new fixture, so it has identifier 1. The checks below
  // depend on that number.
  ASSERT_EQ(f.ui.m.busy.id, 1);
  const loop::Cmd cmd = disconnect(f.ui.m);
  EXPECT_EQ(f.ui.m.busy.label, "Cancelling");
  EXPECT_EQ(f.ui.m.busy.action, "disconnect");
  EXPECT_EQ(f.ui.m.busy.id, 2);
  // The cancel takes identifier 2 for itself and remembers the connect's 1, so that the child
  // being cancelled can still be told apart.
  EXPECT_EQ(f.ui.m.busy.cancelledID, 1);
  EXPECT_EQ(Primed(cmd)->args, Args({"disconnect"}));
  // The connect's own answers no longer count.
  (void)f.ui.Send(privilegedExitMsg{1, "connect", {"Error: cancelled"}, core::Error("exit status 1")});
  // The exit message carries identifier 1 while 2 is current, so it neither ends the cancel nor
  // shows its error as a notice.
  EXPECT_EQ(f.ui.m.busy.label, "Cancelling");
  EXPECT_EQ(f.ui.m.notice.text, "");
}

TEST(ActionsTest, RefreshAsksForEverything) {
  Fixture f;
  EXPECT_EQ(loop::Labels(refresh(f.ui.m)),
            (std::vector<std::string>{"pollLink", "fetchWho", "fetchServers", "fetchAccount"}));
  // Without tokens refresh leaves out the servers and the account, but the link and the address
  // need no sign-in.
  f.ui.tokens = false;
  f.ui.m.who.loading = false;
  EXPECT_EQ(loop::Labels(refresh(f.ui.m)), (std::vector<std::string>{"pollLink", "fetchWho"}));
}

// The key q goes through the UI's own dispatch instead of a direct call to requestQuit, so the key
// binding is covered as well.
TEST(ActionsTest, QuitRequest) {
  struct Case {
    const char* name;
    std::function<void(model&)> setup;
    std::string question;  // empty: quits at once
  };
  const Case cases[] = {
      {"idle", {}, ""},
      {"busy",
       [](model& m) {
         m.busy.label = "Connecting to de-1";
         m.busy.action = "connect";
         m.busy.id = 1;
       },
       "Connecting to de-1 is still running. Cancel it and quit?"},
      {"stranded", Stranded, "The kill switch is still blocking traffic. Clear it and quit?"},
      {"connected", LinkUp, "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?"},
      {"connected with the kill switch",
       [](model& m) {
         // With both set the question must be the one about the connection: an armed kill switch
         // counts as stranded only while the link is down.
         LinkUp(m);
         Stranded(m);
       },
       "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.setup) c.setup(f.ui.m);
    const loop::Cmd cmd = f.ui.Send(loop::RuneKey('q'));
    if (c.question.empty()) {
      EXPECT_EQ(cmd.kind(), loop::Cmd::Kind::kQuit);
    } else {
      // Asking starts nothing; it only stores the question, and the command stays empty until an
      // answer comes.
      EXPECT_FALSE(cmd);
      EXPECT_EQ(f.ui.m.question.text, c.question);
    }
  }

  // Yes while connected: the tear-down starts and the quit waits for it.
  Fixture up;
  LinkUp(up.ui.m);
  (void)up.ui.Send(loop::RuneKey('q'));
  const loop::Cmd yes = up.ui.Send(loop::RuneKey('y'));
  EXPECT_EQ(up.ui.m.busy.label, "Disconnecting");
  // The flag is set only after disconnect has started an action, and it marks that a quit is to
  // follow.
  EXPECT_TRUE(up.ui.m.busy.quitting);
  EXPECT_EQ(Primed(yes)->args, Args({"disconnect"}));

  // Yes after the tunnel went down by itself: nothing to tear down.
  Fixture gone;
  LinkUp(gone.ui.m);
  (void)gone.ui.Send(loop::RuneKey('q'));
  // The link drops while the question is still open. Yes then calls disconnect, which refuses and
  // leaves the busy label empty, and quitAfterTeardown takes that as leave to quit at once.
  gone.ui.m.tunnel.link.Up = false;
  EXPECT_EQ(gone.ui.Send(loop::RuneKey('y')).kind(), loop::Cmd::Kind::kQuit);
  EXPECT_FALSE(gone.ui.m.busy.quitting);

  // ctrl+c with the question open ends at once and leaves the tunnel up:
  // no disconnect is started.
  Fixture ctrl;
  LinkUp(ctrl.ui.m);
  (void)ctrl.ui.Send(loop::RuneKey('q'));
  // This key is in neither list of answers, so it must be handled ahead of the question, which
  // would otherwise ignore it.
  EXPECT_EQ(ctrl.ui.Send(loop::NamedKey(loop::KeyType::kCtrlC)).kind(), loop::Cmd::Kind::kQuit);
  EXPECT_EQ(ctrl.ui.m.busy.label, "");
  EXPECT_EQ(ctrl.ui.m.busy.seq, 0);
}

}  // namespace
}  // namespace veltra::tui

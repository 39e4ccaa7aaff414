/*
 * Checks the connect command's argument parsing, checklist, titles and recent list, together with
 * the notice and endpoint helpers from the session and status headers. All of it works on plain
 * values, so no tunnel or network is involved. Parsing is covered by a table of command lines with
 * the ConnectArgs expected for each, and the switch target has a test of its own.
 */
#include "veltra-vpn/connect/args.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "ui/color.h"
#include "veltra-vpn/session/panel.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {
namespace {

TEST(ConnectArgs, Table) {
  struct Case {
    const char* name;
    Args args;
    bool multi_hop_setting;
    ConnectArgs want;
  } cases[] = {
      {"bare", {"connect"}, false, {}},
      {"server, last one counts", {"connect", "a", "b"}, false, {.server = "b"}},
      {"setting makes multi-hop", {"connect"}, true, {.multi_hop = true}},
      {"exit server implies multi-hop",
       {"connect", "--exit-server", "ch-1"},
       false,
       {.multi_hop = true, .exit_flag = true, .exit_server = "ch-1"}},
      {"exit server as last word is ignored", {"connect", "x", "--exit-server"}, false, {.server = "x"}},
      {"its value is not the server",
       {"connect", "--exit-server", "ch-1", "de-1"},
       false,
       {.multi_hop = true, .exit_flag = true, .exit_server = "ch-1", .server = "de-1"}},
      {"flags", {"connect", "-m", "-i", "--detach"}, false, {.detach = true, .multi_hop = true, .interactive = true}},
      {"first unknown flag kept", {"connect", "--fast", "-x"}, false, {.unknown_flag = "--fast"}},
      // The usage and the detach are read off every word before anything
      // else happens, so a flag's value counts for them too.
      {"usage asked for as the exit server",
       {"connect", "--exit-server", "--help"},
       false,
       {.help = true, .multi_hop = true, .exit_flag = true, .exit_server = "--help"}},
      {"detach after the usage does not count", {"connect", "-h", "--detach"}, false, {.help = true}},
      {"detach before it does", {"connect", "--detach", "--help"}, false, {.help = true, .detach = true}},
  };
  // switch_target is not compared here, and the table leaves it unset even where parsing fills it
  // in. The fields are compared one by one so that a failure names the field, and the trace names
  // the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectArgs got = parseConnectArgs(c.args, c.multi_hop_setting);
    EXPECT_EQ(got.help, c.want.help);
    EXPECT_EQ(got.multi_hop, c.want.multi_hop);
    EXPECT_EQ(got.interactive, c.want.interactive);
    EXPECT_EQ(got.detach, c.want.detach);
    EXPECT_EQ(got.exit_flag, c.want.exit_flag);
    EXPECT_EQ(got.exit_server, c.want.exit_server);
    EXPECT_EQ(got.server, c.want.server);
    EXPECT_EQ(got.unknown_flag, c.want.unknown_flag);
  }
}

TEST(ConnectArgs, SwitchTargetIsTheFirstBareWord) {
  const auto switchTarget = [](const Args& args) { return parseConnectArgs(args, false).switch_target; };
  // The switch target is the first bare word, de-1, whereas the server from the same words would
  // be the last, ch-1.
  EXPECT_EQ(switchTarget({"connect", "-m", "de-1", "ch-1"}), "de-1");
  // Flags are skipped without their values.
  EXPECT_EQ(switchTarget({"connect", "--exit-server", "ch-1"}), "ch-1");
  EXPECT_EQ(switchTarget({"connect", "-i"}), std::nullopt);
  // The empty word ends the search without giving a target, so de-1 is not taken.
  EXPECT_EQ(switchTarget({"connect", "", "de-1"}), std::nullopt);
}

// Reduces the steps to their keys, so the checks cover presence and order but not the labels.
std::vector<std::string> Keys(const std::vector<live::Step>& steps) {
  std::vector<std::string> keys;
  for (const auto& s : steps) keys.push_back(s.key);
  return keys;
}

TEST(ConnectSteps, PresentOnlyUnderTheirSettings) {
  config::Config off;
  EXPECT_EQ(Keys(connectSteps(off, false, "")), (std::vector<std::string>{"keys", "resolve", "mlkem", "authorize",
                                                                          "psk", "config", "pq", "tunnel", "split"}));
  // A named server or a multi-hop route needs no resolving.
  EXPECT_EQ(Keys(connectSteps(off, false, "de-1"))[1], "mlkem");
  // Index 1 is where "resolve" would stand, straight after "keys"; finding "mlkem" there shows the
  // step was left out.
  EXPECT_EQ(Keys(connectSteps(off, true, ""))[1], "mlkem");
  config::Config all;
  all.Obfuscation = all.KillSwitch = all.DNSBlocking = all.Padding = true;
  // With all four settings on and a server named, "resolve" is the only one of the thirteen steps
  // missing.
  EXPECT_EQ(Keys(connectSteps(all, false, "de-1")),
            (std::vector<std::string>{"keys", "mlkem", "authorize", "psk", "config", "pq", "stealth", "killswitch",
                                      "tunnel", "split", "dns", "pad"}));
}

TEST(ConnectTexts, TitleAndNotice) {
  // The titles are compared as plain text, so colour codes must be off before they are built.
  ui::SetColorEnabled(false);
  // The server "x" must not show in a multi-hop title, and the exit server wins over the exit
  // country.
  EXPECT_EQ(connectTitle(true, "x", "ch-1", "CH"), "Connecting [3-HOP] (exit: ch-1)");
  EXPECT_EQ(connectTitle(true, "x", "", "CH"), "Connecting [3-HOP] (exit: CH)");
  EXPECT_EQ(connectTitle(false, "de-1", "", ""), "Connecting to de-1");
  EXPECT_EQ(connectTitle(false, "", "", ""), "Connecting");

  EXPECT_EQ(connectedNotice({.city = "DE -> SE -> CH", .multi_hop = true}), "Multi-hop  DE -> SE -> CH");
  // The country code is given in lower case and shown in upper case; the city takes precedence
  // over the server id.
  EXPECT_EQ(connectedNotice({.country_code = "de", .city = "Berlin", .server_id = "de-1"}), "Berlin  DE");
  EXPECT_EQ(connectedNotice({.server_id = "de-1"}), "de-1");
  EXPECT_EQ(connectedNotice({}), "Traffic is protected.");
}

TEST(ConnectTexts, EndpointHost) {
  EXPECT_EQ(endpointHost("10.0.0.1:51820"), "10.0.0.1");
  // The brackets go along with the port. The bare IPv6 address further down must stay whole,
  // although its last colon is followed by a digit, as a port would be.
  EXPECT_EQ(endpointHost("[fd00::1]:51820"), "fd00::1");
  EXPECT_EQ(endpointHost("vpn.example"), "vpn.example");
  EXPECT_EQ(endpointHost("fd00::1"), "fd00::1");
}

TEST(RecentServers, MovedToTheFrontAndCutToFive) {
  // An id already in the list only moves, so nothing drops out; a new one, as in the next check,
  // pushes out the oldest entry, "e".
  EXPECT_EQ(withRecentServer({"a", "b", "c", "d", "e"}, "c"), (std::vector<std::string>{"c", "a", "b", "d", "e"}));
  EXPECT_EQ(withRecentServer({"a", "b", "c", "d", "e"}, "f"), (std::vector<std::string>{"f", "a", "b", "c", "d"}));
  EXPECT_EQ(withRecentServer({}, "a"), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace veltra::cmd

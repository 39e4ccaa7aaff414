// The policy rule that sends marked packets to table 100. The kernel gives
// a rule added without a preference the lowest one in use minus one, which
// is how wg-quick adds its own: on every bring-up they land in front of an
// existing rule, and marked packets would follow them into the tunnel. So
// the rule is taken out for a bring-up and put back in front afterwards.

#include <fmt/format.h>

#include "core/process.h"
#include "tunnel/binaries.h"
#include "tunnel/ip_rules.h"
#include "tunnel/split/split.h"

namespace veltra::tunnel {
namespace {

const std::string kRuleMarkText = fmt::format("{:#x}", kSplitMark);

struct ruleLine {
  int pref = -1;
  bool ours = false;
};

std::vector<ruleLine> parseRules(std::string_view rules) {
  std::vector<ruleLine> out;
  for (const auto& [pref, w] : parseIpRules(rules)) {
    bool mark = false, table = false;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      mark = mark || (w[i] == "fwmark" && w[i + 1] == kRuleMarkText);
      table = table || (w[i] == "lookup" && w[i + 1] == kSplitRouteTable);
    }
    out.push_back({.pref = pref, .ours = mark && table && !w.empty() && w[0] != "not"});
  }
  return out;
}

std::optional<std::string> showRules() {
  core::RunOptions opts;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram("ip", {"rule", "show"}, opts);
  if (!r || !r->Ok()) return std::nullopt;
  return r->out;
}

void deleteRule() {
  (void)runQuiet("ip", {"rule", "del", "fwmark", kRuleMarkText, "table", std::string(kSplitRouteTable)});
}

void addRule(int pref) {
  (void)runQuiet("ip", {"rule", "add", "pref", std::to_string(pref), "fwmark", kRuleMarkText, "table",
                        std::string(kSplitRouteTable)});
}

}  // namespace

int splitRuleCount(std::string_view rules) {
  int n = 0;
  for (const auto& r : parseRules(rules)) n += r.ours ? 1 : 0;
  return n;
}

int splitRulePref(std::string_view rules) {
  int pref = kSplitRulePref;
  for (const auto& r : parseRules(rules)) {
    if (!r.ours && r.pref > 0 && r.pref - 1 < pref) pref = r.pref - 1;
  }
  return pref < 1 ? 1 : pref;
}

splitRuleMoves planSplitRule(std::string_view rules) {
  splitRuleMoves m;
  m.add_pref = splitRulePref(rules);
  bool placed = false;
  for (const auto& r : parseRules(rules)) {
    if (!r.ours) continue;
    if (r.pref == m.add_pref && !placed) {
      placed = true;
    } else {
      m.delete_prefs.push_back(r.pref);
    }
  }
  if (placed) m.add_pref = -1;
  return m;
}

void placeSplitRule() {
  const auto rules = showRules();
  if (!rules) {
    // Without a listing: the one copy an earlier run may have left goes.
    deleteRule();
    addRule(kSplitRulePref);
    return;
  }
  // The new copy goes in before the old ones go, so marked packets are
  // never without their rule (a reconnect re-places it while applications
  // in the cgroup keep running).
  const splitRuleMoves m = planSplitRule(*rules);
  if (m.add_pref > 0) addRule(m.add_pref);
  for (int pref : m.delete_prefs) {
    (void)runQuiet("ip", {"rule", "del", "pref", std::to_string(pref), "fwmark", kRuleMarkText, "table",
                          std::string(kSplitRouteTable)});
  }
}

bool holdSplitRule() {
  const auto rules = showRules();
  const int copies = rules ? splitRuleCount(*rules) : 0;
  for (int i = 0; i < copies; ++i) deleteRule();
  return copies > 0;
}

void restoreSplitRule() { placeSplitRule(); }

}  // namespace veltra::tunnel

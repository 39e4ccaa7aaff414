/*
 * Turns the output of nft and ip into the commands that undo a wg-quick bring-up whose interface
 * has vanished. The parsing functions work on text alone, and CleanupWgQuickLeftovers runs the
 * tools around them. Each step feeds the next: the table list names the tables to read, their
 * listings give the fwmarks, and the marks select the policy rules to delete. Without a matching
 * table nothing is touched, not even the resolvconf entry.
 */
#include "tunnel/wgquick_leftovers.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "core/files.h"
#include "core/text.h"
#include "tunnel/binaries.h"
#include "tunnel/ip_rules.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/manager/manager.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

// Where wg-quick looks for the resolvconf entry's prefix.
constexpr const char* kInterfaceOrderFile = "/etc/resolvconf/interface-order";

std::vector<std::string> words(std::string_view line) {
  std::istringstream in{std::string(line)};
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Takes decimal, or hex behind a lower-case 0x, and succeeds only when the whole text is a number:
// "0x0000ca6c" gives 51820, "0xzz" fails. A text such as "12ab" still writes 12 to `out` before
// returning false, so the result must be checked first.
bool parseNumber(std::string_view text, uint32_t& out) {
  int base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// wg-quick's down removes the resolvconf entry only when the configuration
// names DNS servers. The configuration file of the tunnel (keys removed)
// tells; when it is gone too, the entry is removed all the same.
bool tunnelHadDNS() {
  auto text = core::ReadFileNoFollow(runtimePath(kConfigFile), 1 << 20);
  if (!text) return true;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto w = words(line);
    if (!w.empty() && (w[0] == "DNS" || w[0].starts_with("DNS="))) return true;
  }
  return false;
}

// A file that cannot be opened reads as an empty string, for which resolvconfEntry returns the
// bare interface name.
std::string readInterfaceOrder() {
  std::ifstream in(kInterfaceOrderFile);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> wgQuickTables(std::string_view list_output) {
  const std::string wanted = "wg-quick-" + std::string(kInterfaceName);
  auto out = nftTables(list_output);
  // The whole name must be equal; a prefix match would also take the tables of an interface named
  // veltravpn01.
  std::erase_if(out, [&](const auto& t) { return t.second != wanted; });
  return out;
}

std::vector<uint32_t> wgQuickMarks(std::string_view table_listing) {
  static const std::vector<std::string> kTail = {"ct", "mark", "set", "meta", "mark"};
  std::vector<uint32_t> out;
  std::istringstream lines{std::string(table_listing)};
  for (std::string line; std::getline(lines, line);) {
    const auto w = words(line);
    // Keeps the unsigned subtraction below from wrapping on short lines.
    if (w.size() < 3 + kTail.size()) continue;
    // Counted from the end, so the matches in front of the mark do not matter. The rule "meta
    // l4proto udp meta mark 0x0000ca6c ct mark set meta mark" has 11 words, so `at` is 3 and the
    // number is word 5.
    const size_t at = w.size() - kTail.size() - 3;  // "meta mark N" in front of the tail
    if (!std::equal(kTail.begin(), kTail.end(), w.begin() + static_cast<long>(at + 3))) continue;
    uint32_t mark = 0;
    if (w[at] == "meta" && w[at + 1] == "mark" && parseNumber(w[at + 2], mark) && mark != 0 &&
        std::find(out.begin(), out.end(), mark) == out.end()) {
      out.push_back(mark);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> wgQuickRuleDeletions(std::string_view rules,
                                                           const std::vector<uint32_t>& tables) {
  const auto listed = parseIpRules(rules);
  const std::vector<std::string> suppress = {"from", "all", "lookup", "254", "suppress_prefixlength", "0"};
  std::vector<bool> taken(listed.size(), false);
  std::vector<std::vector<std::string>> out;
  for (const auto& r : listed) {
    for (uint32_t t : tables) {
      // The listing shows the mark in hex and the table in decimal, so one number is needed in
      // both forms: 51820 is "0xca6c" and "51820".
      const std::string hex = fmt::format("{:#x}", t);
      const std::string num = std::to_string(t);
      // Compares the complete word list, so a rule with a further selector, such as "iif eth0", is
      // left alone.
      if (r.words != std::vector<std::string>{"not", "from", "all", "fwmark", hex, "lookup", num}) continue;
      out.push_back({"pref", std::to_string(r.pref), "not", "fwmark", hex, "table", num});
      for (size_t i = 0; i < listed.size(); ++i) {
        // For a table rule at 32765 this looks for a suppress rule at 32764. `taken` lets each
        // listed suppress rule be claimed once, so two table rules sharing a preference yield two
        // separate deletions.
        if (taken[i] || listed[i].pref != r.pref - 1 || listed[i].words != suppress) continue;
        taken[i] = true;
        out.push_back({"pref", std::to_string(r.pref - 1), "table", "254", "suppress_prefixlength", "0"});
        break;
      }
    }
  }
  return out;
}

std::string resolvconfEntry(std::string_view interface_order) {
  const std::string name(kInterfaceName);
  std::istringstream lines{std::string(interface_order)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view l = core::TrimSpace(line);
    // A lone "*" has no prefix to offer and is skipped, as are lines without a closing star.
    if (l.size() < 2 || l.back() != '*') continue;
    const std::string_view prefix = l.substr(0, l.size() - 1);
    if (std::all_of(prefix.begin(), prefix.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        })) {
      return std::string(prefix) + "." + name;
    }
  }
  return name;
}

void CleanupWgQuickLeftovers() {
  if (tunnelInterfaceExists()) return;
  auto listed = captureOutput("nft", {"list", "tables"});
  if (!listed) return;
  CleanupWgQuickLeftovers(*listed);
}

void CleanupWgQuickLeftovers(std::string_view tables_listing) {
  // Checked here as well, because a caller with its own table list does not pass through the
  // overload above.
  if (tunnelInterfaceExists()) return;
  const auto tables = wgQuickTables(tables_listing);
  if (tables.empty()) return;

  // One fwmark per interface, in both families' tables.
  std::vector<uint32_t> marks;
  for (const auto& [fam, name] : tables) {
    auto listing = captureOutput("nft", {"list", "table", fam, name});
    if (!listing) continue;
    for (uint32_t m : wgQuickMarks(*listing)) {
      // The ip and ip6 tables can carry the same mark; a repeated one would make
      // wgQuickRuleDeletions emit the same deletion twice.
      if (std::find(marks.begin(), marks.end(), m) == marks.end()) marks.push_back(m);
    }
  }
  if (!marks.empty()) {
    for (const char* family : {"-4", "-6"}) {
      // -N: tables by number, whatever names rt_tables gives them.
      auto rules = captureOutput("ip", {"-N", family, "rule", "show"});
      if (!rules) continue;
      for (auto& del : wgQuickRuleDeletions(*rules, marks)) {
        // Completes the command line, for example "ip -4 rule del pref 32765 not fwmark 0xca6c
        // table 51820".
        del.insert(del.begin(), {family, "rule", "del"});
        (void)runQuiet("ip", del);
      }
    }
  }
  // As wg-quick's down does it; -f: no entry is no error.
  if (tunnelHadDNS()) (void)runQuiet("resolvconf", {"-d", resolvconfEntry(readInterfaceOrder()), "-f"});

  for (const auto& [fam, name] : tables) (void)runQuiet("nft", {"delete", "table", fam, name});
}

}  // namespace veltra::tunnel

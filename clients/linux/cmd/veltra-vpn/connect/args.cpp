/*
 * Turns the words of the connect command into a ConnectArgs and builds the texts and checklist
 * shown for it. Each word passes through readWord, which looks for help, detach and the switch
 * target regardless of position, and then through the flag chain in parseConnectArgs, which gives
 * it its ordinary meaning. The remaining functions depend only on their arguments, apart from the
 * colouring done by ui.
 */
#include "veltra-vpn/connect/args.h"

#include "config/config.h"
#include "core/console.h"
#include "core/text.h"
#include "ui/color.h"

namespace veltra::cmd {

namespace {

bool isHelp(const std::string& w) { return w == "-h" || w == "--help"; }

// What a word says whatever its place: the usage, the detach, the switch
// target. `searching` is whether the target is still being looked for.
void readWord(ConnectArgs& a, const std::string& w, bool& searching) {
  if (isHelp(w)) a.help = true;
  // Order matters: "-h --detach" leaves detach false, while "--detach -h" sets both.
  if (w == "--detach" && !a.help) a.detach = true;
  if (searching && (w.empty() || w[0] != '-')) {
    searching = false;
    if (!w.empty()) a.switch_target = w;
  }
}

}  // namespace

ConnectArgs parseConnectArgs(const Args& args, bool multi_hop_setting) {
  ConnectArgs a;
  a.multi_hop = multi_hop_setting;
  bool searching = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    readWord(a, w, searching);
    if (isHelp(w) || w == "--detach") continue;  // read above
    if (w == "-m" || w == "--multihop") {
      a.multi_hop = true;
    } else if (w == "-i" || w == "--interactive") {
      a.interactive = true;
    } else if (w == "--exit-server") {
      // As the last word it has no value and is ignored.
      if (i + 1 < args.size()) {
        // The value is taken whatever it looks like, even when it begins with "-".
        a.exit_flag = true;
        a.exit_server = args[++i];
        a.multi_hop = true;
        // The ++i above hides the value from the loop, so it is read here: "--exit-server ch-1"
        // makes ch-1 the switch target too, though not the server.
        readWord(a, a.exit_server, searching);
      }
    } else if (!w.empty() && w[0] == '-') {
      // Parsing goes on after an unknown flag; the caller finds the first one in the result.
      if (a.unknown_flag.empty()) a.unknown_flag = w;
    } else {
      a.server = w;
    }
  }
  return a;
}

std::string connectUsageText() {
  return "Usage: veltra-vpn connect [server] [--multihop|-m] [--exit-server <id>] [--interactive|-i]\n"
         "  no server = quick-connect to the lowest-load server\n"
         "  -i        = pick a server from the live list\n";
}

void printConnectUsage() { core::Out(connectUsageText()); }

std::vector<live::Step> connectSteps(const config::Config& cfg, bool multi_hop, const std::string& server_id) {
  struct Row {
    const char* key;
    const char* label;
    bool present;
  };
  // The order here is the order of the checklist. "resolve" appears only for a single hop without
  // a named server, the one case where a server has yet to be picked.
  const Row rows[] = {
      {"keys", "keys generated", true},
      {"resolve", "resolving server", !multi_hop && server_id.empty()},
      {"mlkem", "ML-KEM keypair", true},
      {"authorize", "session authorized", true},
      {"psk", "PSK unsealed", true},
      {"config", "tunnel config built", true},
      {"pq", "post-quantum verified", true},
      {"stealth", "stealth transport (liveness check)", cfg.Obfuscation},
      {"killswitch", "kill switch armed", cfg.KillSwitch},
      {"tunnel", "tunnel up", true},
      {"split", "split tunnel", true},
      {"dns", "dns blocking", cfg.DNSBlocking},
      {"pad", "traffic padding", cfg.Padding},
  };
  std::vector<live::Step> steps;
  for (const Row& r : rows) {
    if (!r.present) continue;
    live::Step s;
    s.key = r.key;
    s.label = r.label;
    steps.push_back(std::move(s));
  }
  return steps;
}

std::string connectingTo(const std::string& name) {
  return fmt::format("{} to {}", ui::Colored(ui::Warning, "Connecting"), ui::ColoredBold(ui::Strong, name));
}

std::string connectTitle(bool multi_hop, const std::string& server_id, const std::string& exit_server,
                         const std::string& exit_country) {
  // Multi-hop comes first, so server_id is not shown then; the exit is named by its server, or by
  // its country when no server was given.
  if (multi_hop) {
    return fmt::format("{} {} (exit: {})", ui::Colored(ui::Warning, "Connecting"), ui::FormatBadge("3-HOP"),
                       ui::ColoredBold(ui::Strong, exit_server.empty() ? exit_country : exit_server));
  }
  if (!server_id.empty()) return connectingTo(server_id);
  return ui::Colored(ui::Warning, "Connecting");
}

std::vector<std::string> withRecentServer(const std::vector<std::string>& recent, const std::string& id) {
  std::vector<std::string> out{id};
  for (const std::string& old : recent) {
    // The new id already fills one place, so at most four old entries follow: "f" before a to e
    // gives f, a, b, c, d.
    if (out.size() == 5) break;
    if (old != id) out.push_back(old);
  }
  return out;
}

}  // namespace veltra::cmd

#include "tunnel/split/split.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include <fmt/format.h>

#include "core/console.h"
#include "core/files.h"
#include "core/text.h"
#include "tunnel/binaries.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

bool validCgroupPath(std::string_view p) {
  if (p.empty()) return false;
  for (char c : p) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

core::Status writeClassID(const std::string& cgroup) {
  const std::string path = cgroup + "/net_cls.classid";
  core::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return core::Fail(core::Errorf("open {}: {}", path, core::ErrnoText(errno)));
  const std::string id = std::to_string(kSplitMark);
  if (::write(fd.get(), id.data(), id.size()) != static_cast<ssize_t>(id.size())) {
    return core::Fail(core::Errorf("write {}: {}", path, core::ErrnoText(errno)));
  }
  return {};
}

const std::string kMarkText = fmt::format("{:#x}", kSplitMark);

}  // namespace

std::pair<std::string, std::string> defaultGateway(std::string_view routes) {
  std::pair<std::string, std::string> found;
  std::istringstream lines{std::string(routes)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    std::string via, dev;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] == "via") via = w[i + 1];
      if (w[i] == "dev") dev = w[i + 1];
    }
    // Both from one route: a gateway of one line with the device of another
    // would be a route that does not exist.
    if (!via.empty() && !dev.empty()) found = {via, dev};
  }
  return found;
}

std::string buildSplitRules(bool v2, std::string_view cgroup_name, int level) {
  const std::string mark_rule =
      v2 ? fmt::format("socket cgroupv2 level {} \"{}\" meta mark set {}", level, cgroup_name, kMarkText)
         : fmt::format("meta cgroup {} meta mark set {}", kSplitMark, kMarkText);
  std::string t;
  t += "\n";
  // Defined afresh: enabling again picks up a re-created cgroup's new id.
  t += nftFreshTable(kSplitTable);
  t += "    chain output {\n";
  t += "        type route hook output priority -150; policy accept;\n";
  // Name queries stay unmarked: they go through the tunnel to its resolver,
  // which is not reachable outside it, and never leave by the uplink.
  t += "        meta l4proto { tcp, udp } th dport 53 return\n";
  t += fmt::format("        {}\n", mark_rule);
  t += "    }\n";
  t += "    chain postrouting {\n";
  t += "        type nat hook postrouting priority 100; policy accept;\n";
  t += fmt::format("        meta mark {} oifname != {{ \"{}\", \"lo\" }} masquerade\n", kMarkText, kInterfaceName);
  t += "    }\n";
  t += "}\n";
  return t;
}

core::Status EnableSplitTunnel(const std::vector<std::string>&) {
  auto layout = hostCgroupLayout();
  if (!layout) return core::Fail(layout.error());
  const std::string path = splitCgroupPath();
  if (!validCgroupPath(path)) return core::Fail(core::Errorf("invalid cgroup path: {}", core::Quote(path)));
  if (auto st = core::MakeDirs(path, 0750); !st) return core::Fail(core::Error::Wrap("create cgroup", st.error()));
  const bool v2 = layout->v2;
  if (!v2) {
    if (auto st = writeClassID(path); !st) return core::Fail(core::Error::Wrap("set net_cls.classid", st.error()));
  }

  auto routes = captureOutput("ip", {"route", "show", "default"});
  if (!routes) return core::Fail(core::Error::Wrap("get default gateway", routes.error()));
  const auto [gateway, device] = defaultGateway(*routes);
  if (gateway.empty() || device.empty()) return core::Fail("could not determine default gateway");

  (void)runQuiet(
      "ip", {"route", "replace", "default", "via", gateway, "dev", device, "table", std::string(kSplitRouteTable)});
  placeSplitRule();

  if (auto st = nftLoad(buildSplitRules(v2, splitCgroupNftName(), v2 ? splitCgroupLevel() : 1)); !st) {
    return core::Fail(core::Error::Wrap("nft split rules", st.error()));
  }
  return {};
}

core::Status DisableSplitTunnel(std::optional<bool> table_listed) {
  if (effectiveUid() != 0) return {};
  const std::string cg = splitCgroupPath();
  const auto rules = captureOutput("ip", {"rule", "show"});
  const int copies = rules ? splitRuleCount(*rules) : 0;
  // A table without routes does not exist for ip, which then fails.
  auto table100 = captureOutput("ip", {"route", "show", "table", std::string(kSplitRouteTable), "default"});
  const bool route = table100 && core::TrimSpace(*table100).starts_with("default");
  bool table = false;
  if (table_listed) {
    table = *table_listed;
  } else {
    core::RunOptions quiet;
    quiet.stdout_mode = core::Output::kDiscard;
    quiet.stderr_mode = core::Output::kDiscard;
    auto listed = runProgram("nft", {"list", "table", "inet", std::string(kSplitTable)}, quiet);
    table = listed && listed->Ok();
  }
  // Nothing of the bypass in this network namespace (the start-up clean-up
  // on most runs): nothing to do and nothing to say, even where a tool
  // cannot run. The cgroup alone is no sign of it: the cgroup tree is the
  // whole machine's, and the bypass of a tunnel in another network
  // namespace may be using it.
  if (!table && copies == 0 && !route) return {};

  std::vector<core::Error> failed;
  auto step = [&](std::string_view what, const core::Status& st) {
    if (st) return;
    core::Error e = core::Error::Wrap(what, st.error());
    core::Errf("split tunnel cleanup: {}\n", e);
    failed.push_back(std::move(e));
  };

  // Every step runs, whatever the others found: a crash between the steps
  // of an earlier removal, or before the table was loaded, leaves the rule,
  // the route or the cgroup without the table.
  step("nft delete table", nftDeleteTable("inet", kSplitTable));

  core::Status rule_st;
  if (!rules) rule_st = core::Fail(rules.error());
  for (int n = copies; n > 0 && rule_st; --n) {
    rule_st = runQuiet("ip", {"rule", "del", "fwmark", kMarkText, "table", std::string(kSplitRouteTable)});
  }
  step("ip rule del", rule_st);

  core::Status route_st;
  if (route) route_st = runQuiet("ip", {"route", "del", "default", "table", std::string(kSplitRouteTable)});
  step("ip route del", route_st);

  core::Status cg_st;
  if (!cg.empty() && ::rmdir(cg.c_str()) != 0 && errno != ENOENT) {
    cg_st = core::Fail(core::Errorf("remove {}: {}", cg, core::ErrnoText(errno)));
  }
  step("remove cgroup", cg_st);

  if (failed.empty()) return {};
  return core::Fail(core::Error::Wrap("split tunnel cleanup errors", core::Join(std::move(failed))));
}

}  // namespace veltra::tunnel

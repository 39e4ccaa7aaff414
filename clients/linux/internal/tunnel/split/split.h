// Split tunnelling: every process in the cgroup "veltra-vpn-split" bypasses
// the tunnel. An nftables table marks its packets 0x1234, a policy rule
// sends marked packets to routing table 100 (the machine's ordinary default
// route) and masquerades those that leave by another interface than the
// tunnel. The bypass lives in the host until DisableSplitTunnel removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::tunnel {

inline constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";
inline constexpr std::string_view kSplitCgroupName = "veltra-vpn-split";
inline constexpr std::string_view kSplitTable = "veltra_vpn_split";
inline constexpr uint32_t kSplitMark = 0x1234;
inline constexpr std::string_view kSplitRouteTable = "100";
inline constexpr int kSplitRulePref = 32700;

inline const core::Sentinel kErrNoCgroupHierarchy{
    "split tunnelling needs a cgroup hierarchy: mount cgroup2 on /sys/fs/cgroup (OpenRC: set "
    "rc_cgroup_mode=\"unified\" in /etc/rc.conf and reboot)"};

// Sets the bypass up (again, replacing the table, on a reconnect). The
// application list is not used: the bypass covers whatever process is in
// the cgroup.
core::Status EnableSplitTunnel(const std::vector<std::string>& apps);
// Removes the table, the policy rule, table 100's route and the cgroup,
// each step whatever the others did; parts already gone are no failure.
// The error joins the failed steps. Does nothing unless root, or when this
// network namespace has neither the table, the rule nor the route.
// `table_listed`: whether a table list the caller just read from nft holds
// the bypass table, which spares asking nft again; none: ask it.
core::Status DisableSplitTunnel(std::optional<bool> table_listed = std::nullopt);
// Runs argv inside the cgroup as the invoking user and waits for it; an
// error unless it ran and exited with status 0.
core::Status RunInSplitTunnel(const std::vector<std::string>& argv);

// The hierarchy that holds the bypass cgroup.
struct cgroupLayout {
  std::string base;  // the directory the cgroup is made in
  bool v2 = false;
};
// Under `root`: cgroup2 at the root, else net_cls (version 1), else
// cgroup2 at "unified" (the hybrid layout).
core::Result<cgroupLayout> cgroupLayoutIn(const std::string& root);
// cgroupLayoutIn of /sys/fs/cgroup.
core::Result<cgroupLayout> hostCgroupLayout();
bool isCgroupV2();
// The bypass cgroup's directory, or "" without a usable layout.
std::string splitCgroupPath();
// splitCgroupPath relative to the cgroup root: the name nft is given.
std::string splitCgroupNftName();
// The depth of the bypass cgroup in the whole cgroup2 tree, which the
// kernel matches a socket's cgroup at: 1 below the hierarchy's root, more
// where `base` is the mount of a cgroup deeper in the tree (a bind mount,
// as containers have). `mountinfo` is /proc/self/mountinfo's text.
int cgroupLevelIn(std::string_view mountinfo, std::string_view base);
// cgroupLevelIn of this process's mounts for the detected layout.
int splitCgroupLevel();
// The table text. On version 2, `cgroup_name` is the cgroup's path relative
// to /sys/fs/cgroup, which is where nft resolves it ("unified/..." on a
// hybrid host), and `level` its depth in the tree.
std::string buildSplitRules(bool v2, std::string_view cgroup_name, int level = 1);
// The parent's environment without the user-specific entries, then HOME,
// USER, LOGNAME and XDG_RUNTIME_DIR of this user.
std::vector<std::string> splitTunnelChildEnv(const std::vector<std::string>& parent, const std::string& name,
                                             const std::string& home, uint32_t uid);
// The gateway and device of the last default route in `ip route show
// default` output that names both; empty when none does.
std::pair<std::string, std::string> defaultGateway(std::string_view routes);

// The policy rule of marked packets, placed in front of every other rule
// but the local one (wg-quick puts its rules in front of existing ones on
// every bring-up). Copies are dropped, so it stays single.
void placeSplitRule();
// Around a bring-up: takes the rule out when it is there (true), so
// wg-quick's rules land where they would without it, and puts it back in
// front afterwards.
bool holdSplitRule();
void restoreSplitRule();
// The preference placeSplitRule uses for `ip rule show` output, and how
// many copies of the rule that output holds.
int splitRulePref(std::string_view rules);
int splitRuleCount(std::string_view rules);
// What placeSplitRule does to `ip rule show` output: the preference of the
// copy it adds (-1: one is in place already), then the preferences of the
// copies it deletes.
struct splitRuleMoves {
  int add_pref = -1;
  std::vector<int> delete_prefs;
};
splitRuleMoves planSplitRule(std::string_view rules);

// Test seam: the root the layout is detected under (empty: /sys/fs/cgroup).
void SetCgroupRootForTesting(std::string root);

}  // namespace veltra::tunnel

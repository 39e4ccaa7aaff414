/*
 * Checks layout detection, cgroup depth, table text, route parsing, rule planning and the child's
 * environment on made-up input: temporary directories and literal command output take the place of
 * the host's own. Four of the tests are tables of cases run through one loop, so a new situation
 * is usually one more row. The state to watch is the detected cgroup root, which lives for the
 * whole process: the first test redirects it for each case and has to put it back.
 */
#include "tunnel/split/split.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

// Detection probes cgroup2 at the root, then net_cls, then "unified". The fourth case has both of
// the last two and must settle on net_cls.
TEST(CgroupLayout, DetectsVersion2HybridAndVersion1InThatOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made under the root
    // "." means the root itself; the loop turns it back into the plain root path before comparing.
    std::string base;                // relative to the root; "" with v2 false: no layout
    bool v2;
  };
  const Case cases[] = {
      {"pure version 2", {"cgroup.controllers"}, ".", true},
      {"hybrid", {"unified/cgroup.controllers", "cpu/tasks"}, "unified", true},
      {"version 1", {"net_cls/tasks"}, "net_cls", false},
      {"version 1 beside a hybrid cgroup2", {"net_cls/tasks", "unified/cgroup.controllers"}, "net_cls", false},
      {"none", {"cpu/tasks"}, "", false},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    for (const auto& f : c.files) {
      fs::create_directories((tmp.path() / f).parent_path());
      // An empty file is enough, as detection only asks whether a path exists. For net_cls it is
      // the parent directory made above that counts.
      std::ofstream(tmp.path() / f) << "";
    }
    const std::string root = tmp.path().string();
    auto got = cgroupLayoutIn(root);
    // cgroupLayoutIn is handed its root, but isCgroupV2, splitCgroupPath, splitCgroupNftName and
    // RunInSplitTunnel read the process-wide one, so both must point at the same directory.
    SetCgroupRootForTesting(root);
    if (c.base.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().Is(kErrNoCgroupHierarchy));
      EXPECT_EQ(splitCgroupPath(), "") << c.name;
      // The layout is checked before anything is started, so "true" never runs here, nor in the
      // other branch, where cgroup.procs is missing.
      EXPECT_TRUE(RunInSplitTunnel({"true"}).error().Is(kErrNoCgroupHierarchy));
    } else {
      const std::string base = c.base == "." ? root : root + "/" + c.base;
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->base, base) << c.name;
      EXPECT_EQ(got->v2, c.v2) << c.name;
      EXPECT_EQ(isCgroupV2(), c.v2);
      EXPECT_EQ(splitCgroupPath(), base + "/veltra-vpn-split");
      // nft resolves a cgroup2 name relative to /sys/fs/cgroup.
      EXPECT_EQ(splitCgroupNftName(), (c.base == "." ? "" : c.base + "/") + "veltra-vpn-split");
      // The cgroup exists only while a session has it.
      EXPECT_EQ(RunInSplitTunnel({"true"}).error().Message(), "split tunnel not enabled (cgroup missing)");
    }
    // An empty string restores /sys/fs/cgroup; otherwise later callers would go on looking under
    // this case's directory.
    SetCgroupRootForTesting("");
  }
}

// The whole text is compared because order matters in it. Naming the table before deleting it
// keeps the delete from failing on a first load, and the port 53 return has to precede the mark,
// or name queries would be marked and bypass the tunnel too.
TEST(SplitRules, MarkTheCgroupButNotItsNameQueriesAndMasquerade) {
  EXPECT_EQ(buildSplitRules(true, "unified/veltra-vpn-split"), R"(
table inet veltra_vpn_split
delete table inet veltra_vpn_split
table inet veltra_vpn_split {
    chain output {
        type route hook output priority -150; policy accept;
        meta l4proto { tcp, udp } th dport 53 return
        socket cgroupv2 level 1 "unified/veltra-vpn-split" meta mark set 0x1234
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        meta mark 0x1234 oifname != { "veltravpn0", "lo" } masquerade
    }
}
)");
  // Version 1 matches a class id instead of a path, so the name may be empty. 4660 is 0x1234 in
  // decimal: 4096 + 512 + 48 + 4.
  EXPECT_NE(buildSplitRules(false, "").find("\n        meta cgroup 4660 meta mark set 0x1234\n"), std::string::npos);
  EXPECT_NE(buildSplitRules(true, "veltra-vpn-split", 3).find("socket cgroupv2 level 3 \"veltra-vpn-split\""),
            std::string::npos);
}

TEST(SplitRules, TheCgroupIsMatchedAtItsDepthInTheWholeTree) {
  // The "shared:9" field moves the "-" one word to the right, so the file system type has to be
  // found by searching for the dash, not at a fixed position.
  const std::string hybrid =
      "30 24 0:26 / /sys/fs/cgroup rw,nosuid - tmpfs tmpfs ro,mode=755\n"
      "31 30 0:27 / /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw\n"
      "32 30 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n";
  // A container's cgroup bound over the hierarchy: its own depth counts.
  const std::string bound = hybrid + "90 31 0:27 /machine/ct-7 /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
  const std::string pure = "25 24 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
  struct Case {
    std::string mountinfo, base;
    int level;
  };
  // In `bound` two mounts share the base and the last one wins: its root /machine/ct-7 is two
  // names deep, plus one for the bypass cgroup gives 3. A root of "/" gives 0 + 1. A base that is
  // not mounted, or lines with fewer than seven words, leave the default of 1.
  for (const auto& c : {Case{hybrid, "/sys/fs/cgroup/unified", 1}, Case{bound, "/sys/fs/cgroup/unified", 3},
                        Case{pure, "/sys/fs/cgroup", 1}, Case{hybrid, "/sys/fs/cgroup/elsewhere", 1},
                        Case{"garbage\n\n", "/sys/fs/cgroup", 1}}) {
    EXPECT_EQ(cgroupLevelIn(c.mountinfo, c.base), c.level) << c.mountinfo;
  }
}

TEST(SplitRouting, GatewayAndDeviceComeFromOneDefaultRoute) {
  struct Case {
    const char* routes;
    std::pair<std::string, std::string> want;
  };
  // With two complete default routes the last one wins, whatever its metric: the second case
  // expects wlan0 at 600 over eth0 at 100.
  const Case cases[] = {
      {"default via 192.168.1.1 dev eth0 proto dhcp metric 100\n", {"192.168.1.1", "eth0"}},
      {"default via 192.168.1.1 dev eth0 metric 100\ndefault via 10.0.0.1 dev wlan0 metric 600\n",
       {"10.0.0.1", "wlan0"}},
      // A route without a gateway lends neither its device nor anything else.
      {"default via 192.168.1.1 dev eth0\ndefault dev ppp0 scope link\n", {"192.168.1.1", "eth0"}},
      {"default dev ppp0 scope link\n", {"", ""}},
      {"", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultGateway(c.routes), c.want) << c.routes;
}

TEST(SplitRouting, TheMarkRuleGoesInFrontOfEveryOtherRule) {
  // The lowest rule besides local is 32766, and 32765 is not below the usual 32700, so 32700
  // stands. Preference 0 is left out of the search, since nothing can go in front of it.
  const std::string clean =
      "0:\tfrom all lookup local\n32766:\tfrom all lookup main\n32767:\tfrom all lookup default\n";
  const std::string wg =
      "0:\tfrom all lookup local\n32764:\tfrom all lookup main suppress_prefixlength 0\n"
      "32765:\tnot from all fwmark 0xca6c lookup 51820\n32766:\tfrom all lookup main\n32767:\tfrom all lookup "
      "default\n";
  // wg-quick brought up while our rule stood at 32700: its rules went in front.
  const std::string behind =
      "0:\tfrom all lookup local\n32698:\tfrom all lookup main suppress_prefixlength 0\n"
      "32699:\tnot from all fwmark 0xca6c lookup 51820\n32700:\tfrom all fwmark 0x1234 lookup 100\n"
      "32700:\tfrom all fwmark 0x1234 lookup 100\n32766:\tfrom all lookup main\n";
  const std::string placed =
      "0:\tfrom all lookup local\n32700:\tfrom all fwmark 0x1234 lookup 100\n32766:\tfrom all lookup main\n";
  const std::string twice = placed + "32700:\tfrom all fwmark 0x1234 lookup 100\n";
  struct Case {
    std::string rules;
    int pref, copies;
    // The copy added (-1: none) before the ones deleted: the rule is never gone.
    int add;
    std::vector<int> deleted;
  };
  // In `behind` the lowest foreign rule is 32698, so the new copy goes to 32697 and both old ones
  // are deleted. In `twice` the first copy at 32700 stays and only the second goes. A foreign rule
  // at 1 would give 0, which is raised to 1. The last rule has our mark and table but starts with
  // "not", so it counts as foreign and 31999 is chosen.
  for (const auto& c :
       {Case{clean, 32700, 0, 32700, {}}, Case{wg, 32700, 0, 32700, {}}, Case{behind, 32697, 2, 32697, {32700, 32700}},
        Case{placed, 32700, 1, -1, {}}, Case{twice, 32700, 2, -1, {32700}},
        Case{"0:\tfrom all lookup local\n1:\tfrom all lookup 7\n", 1, 0, 1, {}},
        Case{"32000:\tnot from all fwmark 0x1234 lookup 100\n", 31999, 0, 31999, {}}}) {
    // Our own copies are ignored when the preference is chosen, so `placed` still yields 32700 and
    // planning again changes nothing.
    EXPECT_EQ(splitRulePref(c.rules), c.pref) << c.rules;
    EXPECT_EQ(splitRuleCount(c.rules), c.copies) << c.rules;
    const auto plan = planSplitRule(c.rules);
    EXPECT_EQ(plan.add_pref, c.add) << c.rules;
    EXPECT_EQ(plan.delete_prefs, c.deleted) << c.rules;
  }
}

TEST(SplitChildEnv, TheInvokingUsersOwnVariables) {
  // Two entries probe how names are matched: XDG_STATE_HOME has no "=" and is dropped all the
  // same, while HOMEBREW merely begins with HOME and must survive.
  const std::vector<std::string> parent = {"PATH=/usr/bin",
                                           "HOME=/root",
                                           "XDG_CONFIG_HOME=/root/.config",
                                           "USER=root",
                                           "LANG=C.UTF-8",
                                           "XDG_CACHE_HOME=/root/.cache",
                                           "XDG_DATA_HOME=/root/.d",
                                           "XDG_STATE_HOME",
                                           "LOGNAME=root",
                                           "XDG_RUNTIME_DIR=/run/user/0",
                                           "HOMEBREW=1"};
  // Kept entries stay in the parent's order and the four new ones follow, so the comparison
  // depends on order as well.
  EXPECT_EQ(splitTunnelChildEnv(parent, "alice", "/home/alice", 1000),
            (std::vector<std::string>{"PATH=/usr/bin", "LANG=C.UTF-8", "HOMEBREW=1", "HOME=/home/alice", "USER=alice",
                                      "LOGNAME=alice", "XDG_RUNTIME_DIR=/run/user/1000"}));
}

}  // namespace
}  // namespace veltra::tunnel

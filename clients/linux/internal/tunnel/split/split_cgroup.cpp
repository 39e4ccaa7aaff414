// Where the bypass cgroup lives: the cgroup layout of the host.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "tunnel/split/split.h"

namespace veltra::tunnel {
namespace {

std::mutex g_root_mu;
std::string g_root{kCgroupRoot};

std::string cgroupRoot() {
  std::lock_guard lock(g_root_mu);
  return g_root;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int depth(std::string_view path) {
  int n = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++n;
  }
  return n;
}

}  // namespace

void SetCgroupRootForTesting(std::string root) {
  std::lock_guard lock(g_root_mu);
  g_root = root.empty() ? std::string(kCgroupRoot) : std::move(root);
}

core::Result<cgroupLayout> cgroupLayoutIn(const std::string& root) {
  if (exists(root + "/cgroup.controllers")) return cgroupLayout{root, true};
  // Version 1 is tested before the hybrid layout's cgroup2: a host that has
  // both keeps classifying by net_cls.
  if (exists(root + "/net_cls")) return cgroupLayout{root + "/net_cls", false};
  if (exists(root + "/unified/cgroup.controllers")) return cgroupLayout{root + "/unified", true};
  return core::Fail(kErrNoCgroupHierarchy);
}

core::Result<cgroupLayout> hostCgroupLayout() { return cgroupLayoutIn(cgroupRoot()); }

bool isCgroupV2() {
  auto l = hostCgroupLayout();
  return l && l->v2;
}

std::string splitCgroupPath() {
  auto l = hostCgroupLayout();
  if (!l) return {};
  return l->base + "/" + std::string(kSplitCgroupName);
}

// The cgroup's path relative to the detected root, as nft resolves names
// relative to /sys/fs/cgroup.
std::string splitCgroupNftName() {
  const std::string root = cgroupRoot();
  const std::string path = splitCgroupPath();
  if (path.starts_with(root + "/")) return path.substr(root.size() + 1);
  return path;
}

int cgroupLevelIn(std::string_view mountinfo, std::string_view base) {
  // Fields: id, parent, device, root, mount point, options, optional
  // fields up to "-", then the file system type. The last mount at `base`
  // is the one on top.
  int level = 1;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 7 || w[4] != base) continue;
    size_t dash = 6;
    while (dash < w.size() && w[dash] != "-") ++dash;
    if (dash + 1 >= w.size()) continue;
    level = w[dash + 1] == "cgroup2" ? depth(w[3]) + 1 : 1;
  }
  return level;
}

int splitCgroupLevel() {
  auto l = hostCgroupLayout();
  if (!l || !l->v2) return 1;
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return cgroupLevelIn(text.str(), l->base);
}

}  // namespace veltra::tunnel

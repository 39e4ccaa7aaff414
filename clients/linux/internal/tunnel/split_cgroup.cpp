// Where the bypass cgroup lives: the cgroup layout of the host.
#include <unistd.h>

#include <mutex>

#include "tunnel/split.h"

namespace veltra::tunnel {
namespace {

std::mutex g_root_mu;
std::string g_root{kCgroupRoot};

std::string cgroupRoot() {
  std::lock_guard lock(g_root_mu);
  return g_root;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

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

}  // namespace veltra::tunnel

#include "testing/rig/scratch_cgroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;

// The host's cgroup2 mount point: /sys/fs/cgroup itself or, on a hybrid
// host, its "unified" directory.
std::string cgroup2Mount() {
  for (const char* p : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    if (::access((std::string(p) + "/cgroup.controllers").c_str(), F_OK) == 0) return p;
  }
  return {};
}

// Moves the processes of `cg` and of the cgroups below it to `root`, then
// removes them, deepest first.
void empty(const fs::path& cg, const std::string& root) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cg, ec)) {
    if (e.is_directory(ec) && !e.is_symlink(ec)) empty(e.path(), root);
  }
  std::ifstream procs(cg / "cgroup.procs");
  for (std::string pid; std::getline(procs, pid);) std::ofstream(root + "/cgroup.procs") << pid << "\n";
  ::rmdir(cg.c_str());
}

}  // namespace

ScratchCgroup::ScratchCgroup() {
  if (::geteuid() != 0) return;
  mount_ = cgroup2Mount();
  if (mount_.empty()) return;
  static std::atomic<int> n{0};
  const std::string path = mount_ + "/vlt-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
  if (::mkdir(path.c_str(), 0755) == 0) path_ = path;
}

ScratchCgroup::~ScratchCgroup() {
  if (!path_.empty()) empty(path_, mount_);
}

std::string ScratchCgroup::MountScript() const {
  if (path_.empty()) return {};
  const std::string name = fs::path(path_).filename().string();
  std::ostringstream s;
  if (mount_ != "/sys/fs/cgroup") {
    s << "mount -t tmpfs -o mode=0755 tmpfs /sys/fs/cgroup; mkdir -p " << mount_ << "; ";
  }
  s << "mount -t cgroup2 cgroup2 " << mount_ << "; mount --bind " << mount_ << "/" << name << " " << mount_ << "; ";
  return s.str();
}

}  // namespace veltra::testing

// A cgroup2 directory of one test's own under the host's cgroup2 hierarchy,
// made the whole cgroup2 hierarchy of a mount namespace: the split-tunnel
// cgroup a client makes there lies inside it, where no other test's
// clean-up sees it, and goes with it.
#pragma once

#include <string>

namespace veltra::testing {

class ScratchCgroup {
 public:
  // Path() stays empty when the host has no cgroup2 hierarchy or this is
  // not root.
  ScratchCgroup();
  // Moves every process still inside out to the hierarchy's root, then
  // removes the cgroups below and the scratch one.
  ~ScratchCgroup();
  ScratchCgroup(const ScratchCgroup&) = delete;
  ScratchCgroup& operator=(const ScratchCgroup&) = delete;

  const std::string& Path() const { return path_; }
  // Shell text that, in a private mount namespace whose /sys is a fresh
  // sysfs (as under `ip netns exec`), mounts cgroup2 where the host has it
  // and binds the scratch cgroup over it. Empty without a scratch cgroup.
  std::string MountScript() const;

 private:
  std::string mount_;  // where the host mounts cgroup2
  std::string path_;
};

}  // namespace veltra::testing

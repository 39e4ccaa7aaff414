/*
 * Sets up a network test rig through a shell script and runs commands inside its client and server
 * namespaces. The constructor takes a file lock, records the holder and runs the script's "up";
 * the destructor runs "down" and then lets the lock go. Setup failures are kept as text in
 * setup_error_.
 */
#include "testing/rig/rig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/text.h"

namespace veltra::testing {

namespace {
constexpr const char* kLockPath = "/run/lock/veltra-rig.lock";

std::string RigScript() { return std::string(VELTRA_RIG_SCRIPT); }

// "PID START" in the lock file, START being field 22 of /proc/self/stat
// (clock ticks after boot): scripts/demo.sh, waiting for the rig, names
// the process that holds it and tells it from a later one with its id.
void RecordOwner(int fd) {
  std::ifstream in("/proc/self/stat");
  std::string stat;
  std::getline(in, stat);
  // The second field is the program name in parentheses and may itself hold blanks or brackets, so
  // counting starts after the last ") ", at field 3.
  const auto paren = stat.rfind(") ");
  if (paren == std::string::npos) return;
  std::istringstream fields(stat.substr(paren + 2));
  std::string start;
  // Each read overwrites the one before, so start ends up as field 22; a line with too few fields
  // leaves the stream failed.
  for (int field = 3; field <= 22; ++field) fields >> start;
  if (!fields) return;
  const std::string line = std::to_string(getpid()) + " " + start + "\n";
  // Truncating first removes the tail of a longer earlier entry. A failed write is ignored, as the
  // lock does not depend on the file's contents.
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, line.data(), line.size(), 0);
}
}  // namespace

Rig::Rig() : dir_("/tmp/veltra-rig") {
  // O_CLOEXEC keeps the descriptor out of the programs started later, which could otherwise hold
  // the lock after this process closes it.
  lock_fd_ = open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Waits until any other holder lets go.
  if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX) != 0) {
    setup_error_ = "cannot take the rig lock";
    return;
  }
  RecordOwner(lock_fd_);
  core::RunOptions o;
  o.env = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "RIG_DIR=" + dir_};
  o.combine_output = true;
  auto r = core::Run({"bash", RigScript(), "up"}, o);
  if (!r) {
    setup_error_ = r.error().Message();
  } else if (!r->Ok()) {
    setup_error_ = "rig up failed: " + r->out;
  }
}

Rig::~Rig() {
  core::RunOptions o;
  o.env = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "RIG_DIR=" + dir_};
  (void)core::Run({"bash", RigScript(), "down"}, o);
  // Closing releases the lock, so it comes after "down"; otherwise the next holder could start
  // while this rig is still being removed.
  if (lock_fd_ >= 0) close(lock_fd_);
}

core::Result<core::RunResult> Rig::InClient(std::vector<std::string> argv, core::RunOptions opts) const {
  argv.insert(argv.begin(), {"ip", "netns", "exec", kClientNs});
  return core::Run(argv, opts);
}

core::Result<core::RunResult> Rig::InServer(std::vector<std::string> argv, core::RunOptions opts) const {
  argv.insert(argv.begin(), {"ip", "netns", "exec", kServerNs});
  return core::Run(argv, opts);
}

// Reads the packet count from the first line that carries the comment. A failed command, an
// unknown name and a line without a count all give -1, which keeps 0 for a counter that has seen
// nothing.
long Rig::Counter(const std::string& name, const std::string& table) const {
  auto r = InServer({"nft", "list", "table", "inet", table});
  if (!r || !r->Ok()) return -1;
  std::istringstream in(r->out);
  std::string line;
  // The closing quote keeps a name from matching a longer one that starts with it.
  const std::string tag = "comment \"" + name + "\"";
  while (std::getline(in, line)) {
    if (line.find(tag) == std::string::npos) continue;
    auto p = line.find("packets ");
    if (p == std::string::npos) return -1;
    return std::strtol(line.c_str() + p + 8, nullptr, 10);
  }
  return -1;
}

std::string Rig::ServerPublicKey() const {
  std::ifstream f(dir_ + "/srv.pub");
  std::string key;
  std::getline(f, key);
  return key;
}

core::Status Rig::AddPeer(const std::string& public_key, const std::string& psk, const std::string& allowed_ip) const {
  // wg set takes the pre-shared key as a file path, and the process id keeps the files of
  // different processes apart.
  std::string psk_path = dir_ + "/psk-" + std::to_string(getpid());
  {
    int fd = open(psk_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return core::Fail("write psk file");
    std::string line = psk + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (!ok) return core::Fail("write psk file");
  }
  auto r = InServer(
      {"wg", "set", kServerInterface, "peer", public_key, "preshared-key", psk_path, "allowed-ips", allowed_ip});
  // wg has finished with the key file by now, so it is removed before the result is checked,
  // whether or not the command worked.
  unlink(psk_path.c_str());
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail("wg set: " + r->err);
  return {};
}

bool Rig::ClientTcpConnects(const std::string& host, int port, int seconds) const {
  // bash's /dev/tcp opens a plain TCP connection; timeout bounds a drop.
  auto r = InClient(
      {"timeout", std::to_string(seconds), "bash", "-c", "exec 3<>/dev/tcp/" + host + "/" + std::to_string(port)});
  // A refused connection and a timeout both end in a non-zero exit and so give false.
  return r && r->Ok();
}

}  // namespace veltra::testing

// Running library code inside a network namespace from a test: a forked
// child enters the namespace (and a private mount namespace, so the
// namespace's own /etc files and /sys are seen and the host's never
// change), runs a step and reports back through a pipe. A step returns ""
// when it passed, else what went wrong.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "testing/support/support.h"

namespace veltra::tunnel::testutil {

using Step = std::function<std::string()>;

// Enters /run/netns/NAME as `ip netns exec` does: the network namespace, a
// private mount namespace with /etc/netns/NAME/* bound over /etc and a sysfs
// of the new network namespace.
inline std::string enterNamedNetns(const std::string& name) {
  const std::string path = "/run/netns/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open " + path + ": " + std::strerror(errno);
  if (::setns(fd, CLONE_NEWNET) != 0) return "setns: " + std::string(std::strerror(errno));
  ::close(fd);
  if (::unshare(CLONE_NEWNS) != 0) return "unshare mount ns: " + std::string(std::strerror(errno));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "make / private";
  const std::string etc = "/etc/netns/" + name;
  if (DIR* d = ::opendir(etc.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string f = e->d_name;
      if (f == "." || f == "..") continue;
      const std::string target = "/etc/" + f;
      if (::access(target.c_str(), F_OK) != 0) continue;
      if (::mount((etc + "/" + f).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ::closedir(d);
        return "bind " + target;
      }
    }
    ::closedir(d);
  }
  (void)::umount2("/sys", MNT_DETACH);
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return "mount sysfs";
  return {};
}

// A private, empty network namespace with lo up.
inline std::string enterPrivateNetns() {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return "unshare: " + std::string(std::strerror(errno));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "make / private";
  (void)::umount2("/sys", MNT_DETACH);
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return "mount sysfs";
  return ::system("ip link set lo up") == 0 ? "" : "lo up";
}

// Runs `enter` then `step` in a forked child; the step's verdict.
inline std::string inChild(const std::function<std::string()>& enter, const Step& step) {
  return veltra::testing::InChild([&]() -> std::string {
    std::string r = enter();
    return r.empty() ? step() : r;
  });
}

inline std::string InNetns(const std::string& name, const Step& step) {
  return inChild([&] { return enterNamedNetns(name); }, step);
}
inline std::string InPrivateNetns(const Step& step) { return inChild(enterPrivateNetns, step); }

// A child that runs `setup` in the namespace and then stays alive (an owner
// process, say) until Kill or the end of the test.
class Background {
 public:
  Background(const std::string& netns, const Step& setup) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      std::string r = enterNamedNetns(netns);
      if (r.empty()) r = setup();
      (void)veltra::testing::WriteAllFd(ready[1], r.empty() ? "ok" : r);
      ::close(ready[1]);
      char c;
      (void)::read(hold[0], &c, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char buf[512];
    ssize_t n = ::read(ready[0], buf, sizeof buf);
    ::close(ready[0]);
    verdict_ = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "background child died";
    if (verdict_ == "ok") verdict_.clear();
  }
  ~Background() { Kill(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  const std::string& Verdict() const { return verdict_; }
  pid_t Pid() const { return pid_; }
  // SIGKILL, as a crash would end it.
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (hold_ >= 0) {
      ::close(hold_);
      hold_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string verdict_;
};

// Fills `ss` with addr:port (IPv4, or IPv6 when the text has a ':') and
// returns the address family.
inline int socketAddress(const std::string& addr, int port, sockaddr_storage& ss, socklen_t& len) {
  if (addr.find(':') == std::string::npos) {
    auto* s = reinterpret_cast<sockaddr_in*>(&ss);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, addr.c_str(), &s->sin_addr);
    len = sizeof *s;
    return AF_INET;
  }
  auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
  s->sin6_family = AF_INET6;
  s->sin6_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET6, addr.c_str(), &s->sin6_addr);
  len = sizeof *s;
  return AF_INET6;
}

// One UDP datagram to addr:port (IPv4 or IPv6); false when it could not be
// sent at all (a drop in the output path is silent or EPERM).
inline bool sendUdp(const std::string& addr, int port) {
  sockaddr_storage ss{};
  socklen_t len;
  const int fam = socketAddress(addr, port, ss, len);
  int fd = ::socket(fam, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const char msg[] = "veltra-test";
  bool ok = ::sendto(fd, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&ss), len) >= 0;
  ::close(fd);
  return ok;
}

// A TCP connect to addr:port within `ms`; true when it was established.
inline bool tcpConnects(const std::string& addr, int port, int ms) {
  sockaddr_storage ss{};
  socklen_t len;
  const int fam = socketAddress(addr, port, ss, len);
  int fd = ::socket(fam, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, ms) == 1) {
      int err = 0;
      socklen_t l = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
      ok = err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace veltra::tunnel::testutil

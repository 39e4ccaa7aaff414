// The watcher's reader: one thread per watcher polls the netlink socket
// beside an eventfd (written when the watcher is stopped, so a waiting
// receive is woken without closing the socket under it) and runs the
// debounce and rate-limit timers as poll time-outs. Each callback runs on a
// thread of its own, so a slow recovery never holds the reader up.
#include "tunnel/pathwatch/pathwatch.h"

#include <errno.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/console.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/tunnel_index.h"

namespace veltra::tunnel {
namespace {

using Clock = pathChangeRules::Clock;

constexpr uint32_t kAddrGroups = 0x110;  // IPv4 and IPv6 address notifications
constexpr size_t kReceiveBuffer = 8192;

// "2006/01/02 15:04:05 " in local time, like the standard logger's lines.
void logLine(const std::string& text) {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  core::Err(std::string(stamp) + text + "\n");
}

struct watcher {
  std::mutex mu;  // over rules; never held while on_change runs
  pathChangeRules rules{pathFingerprint()};
  std::function<void()> on_change;
};

void runCallback(const std::shared_ptr<watcher>& w) {
  std::thread([w] {
    try {
      w->on_change();
    } catch (const std::exception& e) {
      logLine(fmt::format("netlink watch: onChange panic recovered: {}", e.what()));
    } catch (...) {
      logLine("netlink watch: onChange panic recovered: unknown failure");
    }
  }).detach();
}

void fireDue(const std::shared_ptr<watcher>& w) {
  int n;
  {
    std::lock_guard lock(w->mu);
    n = w->rules.TakeDue(Clock::now(), pathFingerprint);
  }
  for (int i = 0; i < n; ++i) runCallback(w);
}

int pollTimeout(const std::shared_ptr<watcher>& w) {
  std::optional<Clock::time_point> due;
  {
    std::lock_guard lock(w->mu);
    due = w->rules.NextDue();
  }
  if (!due) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

tunnelIndexes currentTunnelIndexes() {
  const std::string name(kInterfaceName);
  tunnelIndexes t;
  const unsigned live = ::if_nametoindex(name.c_str());
  t.live = live == 0 ? -1 : static_cast<int>(live);
  std::tie(t.current, t.previous) = rememberedTunnelIndexes();
  return t;
}

bool interfaceExists(uint32_t index) {
  char name[IF_NAMESIZE];
  return ::if_indextoname(index, name) != nullptr;
}

void relevantChange(const std::shared_ptr<watcher>& w) {
  std::lock_guard lock(w->mu);
  w->rules.Event(pathFingerprint(), Clock::now());
}

// The reader's loop; returns when the watcher is stopped or the socket
// fails. Both descriptors are the reader's own.
void readLoop(const std::shared_ptr<watcher>& w, int sock, int wake, const std::stop_token& stop) {
  std::vector<uint8_t> buf(kReceiveBuffer);
  for (;;) {
    pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, pollTimeout(w));
    if (ready < 0 && errno != EINTR) {
      logLine(fmt::format("netlink watch: recv error: {} (exiting)", std::strerror(errno)));
      return;
    }
    if (stop.stop_requested() || (fds[1].revents & POLLIN) != 0) return;
    fireDue(w);
    if (ready <= 0 || fds[0].revents == 0) continue;

    sockaddr_nl from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        ::recvfrom(sock, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // The kernel dropped notifications for a full buffer: which ones is
      // unknown, so the path is looked at anew and the watcher goes on.
      if (errno == ENOBUFS) {
        relevantChange(w);
        continue;
      }
      if (stop.stop_requested()) return;
      logLine(fmt::format("netlink watch: recv error: {} (exiting)", std::strerror(errno)));
      return;
    }
    const std::span<const uint8_t> datagram(buf.data(), static_cast<size_t>(n));
    if (relevantAddrDatagram(from.nl_pid, datagram, currentTunnelIndexes(), interfaceExists)) relevantChange(w);
  }
}

void reader(std::shared_ptr<watcher> w, int sock, int wake, std::stop_token stop) {
  {
    std::stop_callback on_stop(stop, [wake] {
      const uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    });
    readLoop(w, sock, wake, stop);
  }
  ::close(sock);
  ::close(wake);
  bool pending;
  Clock::time_point due{};
  {
    std::lock_guard lock(w->mu);
    w->rules.StopDebounce();
    pending = w->rules.RateLimitPending();
    if (pending) due = *w->rules.NextDue();
  }
  // A rate-limited callback already scheduled is not cancelled.
  if (pending) {
    std::this_thread::sleep_until(due);
    fireDue(w);
  }
}

core::Error systemError(int err) { return core::Error(std::strerror(err)); }

}  // namespace

core::Status WatchPathChanges(std::stop_token stop, std::function<void()> on_change) {
  const int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (sock < 0) return core::Fail(systemError(errno));
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = kAddrGroups;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(sock);
    return core::Fail(systemError(err));
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int err = errno;
    ::close(sock);
    return core::Fail(systemError(err));
  }
  auto w = std::make_shared<watcher>();
  w->on_change = std::move(on_change);
  std::thread(reader, std::move(w), sock, wake, std::move(stop)).detach();
  return {};
}

}  // namespace veltra::tunnel

// The tasks that keep a connected session alive until connect is told to
// stop: the heartbeat (an API heartbeat every 120 s of wall-clock time, a
// reconnect after three 404 answers, at most three such recoveries), the
// watchdog (re-handshake, then reconnect, a tunnel whose newest handshake
// is too old; three failed reads mean the interface is gone), the network
// path-change callback, and the listener for server switches. A task that
// hears that the sign-in or subscription is over asks connect to
// disconnect.
//
// Each task's rule is a Tick with the time passed in, so the rules are
// tested with any clock; Supervision runs them on their timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/signals.h"
#include "core/text.h"
#include "health/health.h"
#include "veltra-vpn/session/host.h"
#include "veltra-vpn/session/session.h"

namespace veltra::cmd {

// The end of connect's wait: closed once by a disconnect request or by one
// of SIGINT, SIGTERM and SIGHUP.
class DoneSignal {
 public:
  // Returns whether this call closed it.
  bool Close();
  bool Closed();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Announces the reason, notifies the desktop and closes `done` (a second
// call announces again but closes nothing).
void requestDisconnect(DoneSignal& done, const std::string& reason);

using DisconnectRequest = std::function<void(const std::string& reason)>;

// What the tasks say when the service ends the session.
inline constexpr std::string_view kSessionExpired = "session or subscription expired";

class HeartbeatTask {
 public:
  HeartbeatTask(VpnSession& session, DisconnectRequest disconnect, core::SystemTime start,
                const SupervisionTimings& timings = supervisionTimings());
  // One tick at wall-clock time `now`; false once the task has asked for a
  // disconnect and ends.
  bool Tick(core::SystemTime now);

 private:
  VpnSession& session_;
  DisconnectRequest disconnect_;
  SupervisionTimings timings_;
  core::SystemTime last_;
  int not_found_ = 0;
  int recoveries_ = 0;
};

class WatchdogTask {
 public:
  WatchdogTask(VpnSession& session, DisconnectRequest disconnect,
               const SupervisionTimings& timings = supervisionTimings());
  // One tick at `now`; false once the task has asked for a disconnect and
  // ends.
  bool Tick(health::Clock::time_point now);

 private:
  // A reconnect the watchdog started; false when the service ended the
  // session.
  bool reconnect(bool then_stop_tunnel);

  VpnSession& session_;
  DisconnectRequest disconnect_;
  SupervisionTimings timings_;
  int failed_reads_ = 0;
  health::WatchdogState state_;
  // The newest handshake seen: its age when it was read, and when.
  struct Seen {
    std::chrono::nanoseconds age;
    health::Clock::time_point at;
  };
  std::optional<Seen> last_seen_;
};

// Called by the path watcher after the machine's path changed: the API
// client's kept connections are closed; a tunnel with a fresh handshake is
// left alone, otherwise it is re-handshaken (or, with stealth on,
// reconnected).
void onPathChange(VpnSession& session, const SupervisionTimings& timings = supervisionTimings());

// A switch request taken from its file: announced, then carried out.
void switchOnRequest(VpnSession& session, const std::string& server_id);

// Waits for SIGUSR1 (one pending delivery; more fold into it) and hands
// the requested server to `switch_to`; the request file is taken, so no
// later owner finds it. A request written before the listener started is
// taken at its start, so a switch that reached the owner during the road
// is not lost.
class SwitchListener {
 public:
  using SwitchTo = std::function<void(const std::string& server_id)>;
  explicit SwitchListener(SwitchTo switch_to);
  ~SwitchListener();  // stops and joins
  SwitchListener(const SwitchListener&) = delete;
  SwitchListener& operator=(const SwitchListener&) = delete;
  // Ends the listener after the switch it may be carrying out; does not
  // wait for it.
  void Stop();

 private:
  void Run();
  SwitchTo switch_to_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  core::Subscription sub_;
  std::thread thread_;
};

// The running supervision of one session: the heartbeat, the path watcher,
// the watchdog and the switch listener, started in that order.
class Supervision {
 public:
  Supervision(VpnSession& session, DisconnectRequest disconnect);
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;
  // Signals every task to end at its next wait and waits for none of them:
  // a recovery that holds the session's lock finishes before teardown gets
  // it, and nothing starts after that.
  void Stop();

 private:
  std::stop_source heartbeat_stop_;
  std::stop_source watchdog_stop_;
  std::stop_source path_stop_;
  std::unique_ptr<SwitchListener> listener_;
};

}  // namespace veltra::cmd

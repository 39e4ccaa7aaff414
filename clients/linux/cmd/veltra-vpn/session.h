// The supervised connection of one connect process, and what connect's wait
// is made of: the once-only disconnect request, the wait for it or a signal,
// and the listener for server switches asked for by a second connect.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/signals.h"

namespace veltra::cmd {

struct Services;

// The supervised connection of one connect process, made by the road once
// the tunnel is up.
struct VpnSession {
  Services* services = nullptr;  // the settings, the API client, the tunnel manager
  std::string privKey;
  std::string pubKey;
  bool multiHop = false;
  std::string serverID;
  bool killSwitch = false;

  // Guards the fields below and every change of the tunnel a recovery
  // makes; teardown takes it for good.
  std::mutex mu;
  std::string connID;
  std::string wgConfig;
  bool recovering = false;
  bool closed = false;

  std::string currentConnID();
  // Claims the session for one recovery; false once closed or while
  // another recovery holds it.
  bool beginRecovery();
  void endRecovery();
  void shutdown();
};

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

// Waits for SIGUSR1 (one pending delivery; more fold into it) and hands
// the requested server to `switch_to`. A request written before the
// listener started is taken at its start, so a switch that reached the
// owner during the road is not lost. Without `switch_to` this build cannot
// switch: requests stay in their file and each wake-up says so.
class SwitchListener {
 public:
  using SwitchTo = std::function<void(const std::string& server_id)>;
  explicit SwitchListener(SwitchTo switch_to);
  ~SwitchListener();  // stops and joins
  SwitchListener(const SwitchListener&) = delete;
  SwitchListener& operator=(const SwitchListener&) = delete;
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

// Desktop notification; dropped while notifications are off or no desktop
// session can be reached.
void notifyDesktop(const std::string& urgency, const std::string& title, const std::string& body);

}  // namespace veltra::cmd

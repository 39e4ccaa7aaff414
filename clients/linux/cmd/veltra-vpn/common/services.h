// What the commands share: the settings, the one account API client and the
// one tunnel manager of the process. startUp builds them before the first
// command and the dispatch hands them to the command it runs; they live
// until the process ends.
#pragma once

#include <functional>
#include <utility>

#include "api/client.h"
#include "config/config.h"
#include "tunnel/manager/manager.h"

namespace veltra::cmd {

struct Services {
  Services(config::Config loaded, api::ClientOptions client_options, std::function<void()> release_guard)
      : settings(std::move(loaded)), client(std::move(client_options)), release_guard_(std::move(release_guard)) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Removes the start-up signal guard, for commands that handle signals
  // themselves; acts on the first call only.
  void releaseGuard() {
    if (release_guard_) release_guard_();
  }

  config::Config settings;
  api::Client client;
  tunnel::Manager manager;

 private:
  std::function<void()> release_guard_;
};

}  // namespace veltra::cmd

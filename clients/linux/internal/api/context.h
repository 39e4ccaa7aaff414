// What bounds one request: an optional deadline and a stop token.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

namespace veltra::api {

using Clock = std::chrono::steady_clock;

struct Context {
  std::optional<Clock::time_point> deadline;  // none: the client's default applies
  std::stop_token stop;                       // a stop request cancels the request in flight

  static Context WithTimeout(Clock::duration d, std::stop_token stop = {}) {
    return Context{Clock::now() + d, std::move(stop)};
  }
};

}  // namespace veltra::api

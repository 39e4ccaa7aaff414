// A blocking call bounded by a deadline, for calls that have none of their
// own (getaddrinfo):
//   auto r = core::RunBefore<int>(deadline, [] { return ::getaddrinfo(...); });
//   if (!r) ...;             // no worker could be started
//   if (!*r) ...;            // the deadline passed first (or the stop token fired)
//   use(**r);
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "core/error.h"

namespace veltra::core {

// Runs `work` on a detached worker and waits for its result until
// `deadline` or until `stop` is asked to stop. Absent when either comes
// first: the worker is then abandoned; it finishes (or not) on its own and
// writes only into state it shares with this call, which stays alive for it.
// An error when no thread could be started.
template <class T>
Result<std::optional<T>> RunBefore(std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                                   std::function<T()> work) {
  struct Pending {
    std::mutex mu;
    std::condition_variable_any cv;
    std::optional<T> value;
  };
  auto state = std::make_shared<Pending>();
  try {
    std::thread([state, work = std::move(work)] {
      T value = work();
      std::lock_guard lock(state->mu);
      state->value = std::move(value);
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Fail(Error(e.what()));
  }
  std::unique_lock lock(state->mu);
  if (!state->cv.wait_until(lock, stop, deadline, [&] { return state->value.has_value(); })) {
    return std::optional<T>();
  }
  return std::move(state->value);
}

template <class T>
Result<std::optional<T>> RunBefore(std::chrono::steady_clock::time_point deadline, std::function<T()> work) {
  return RunBefore<T>(deadline, std::stop_token(), std::move(work));
}

}  // namespace veltra::core

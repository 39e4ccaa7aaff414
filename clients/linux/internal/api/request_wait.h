// What bounds every wait of one request: its deadline and its stop token.
// Each wait is a poll on the socket beside an eventfd that a stop_callback
// signals, so a stop request wakes a waiting request at once instead of at
// its next time-out.
//
//   RequestWait wait(req.deadline, req.stop);
//   if (auto st = wait.Wait(fd, POLLIN, "read answer"); !st) return st;  // deadline or stop
#pragma once

#include <poll.h>

#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "api/context.h"
#include "core/error.h"
#include "core/files.h"

namespace veltra::api {

class RequestWait {
 public:
  RequestWait(Clock::time_point deadline, std::stop_token stop);
  RequestWait(const RequestWait&) = delete;
  RequestWait& operator=(const RequestWait&) = delete;

  Clock::time_point deadline() const { return deadline_; }
  const std::stop_token& stop() const { return stop_; }
  bool Stopped() const { return stop_.stop_requested(); }
  bool Expired() const { return Clock::now() >= deadline_; }

  // Waits until `fd` is ready for `events`. The error is kErrCanceled, or
  // kErrDeadlineExceeded naming `what`, the step that was waiting.
  core::Status Wait(int fd, short events, std::string_view what) const;

  // Waits until one of `fds` is ready (their revents are set) or `until`
  // passes, whichever is first; `until` past the deadline is the deadline.
  // True when a descriptor is ready, false when `until` came first.
  core::Result<bool> WaitAny(std::span<pollfd> fds, Clock::time_point until, std::string_view what) const;

  // The error for a wait that the deadline or the stop token ended.
  core::Error Ended(std::string_view what) const;

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept;
  };

  Clock::time_point deadline_;
  std::stop_token stop_;
  core::Fd event_;
  int event_errno_ = 0;
  // Last: unregistered (and any running callback finished) before the
  // eventfd closes.
  std::optional<std::stop_callback<Signal>> on_stop_;
};

}  // namespace veltra::api

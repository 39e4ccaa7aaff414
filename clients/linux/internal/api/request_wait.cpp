/*
 * Wait hands its one descriptor to WaitAny, which polls the caller's descriptors with the stop
 * eventfd appended last. A stop is checked before the time, so a request both stopped and late
 * reports kErrCanceled. Nothing here reads the eventfd, so once signalled it stays readable.
 */
#include "api/request_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "api/errors.h"

namespace veltra::api {

void RequestWait::Signal::operator()() const noexcept {
  const uint64_t one = 1;
  // A full counter is still readable, which is all a waiter needs.
  (void)!::write(fd, &one, sizeof one);
}

RequestWait::RequestWait(Clock::time_point deadline, std::stop_token stop)
    : deadline_(deadline), stop_(std::move(stop)) {
  if (!stop_.stop_possible()) return;
  event_ = core::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event_) {
    // Kept for WaitAny, which then fails at once instead of waiting deaf to a stop.
    event_errno_ = errno;
    return;
  }
  // If the stop was already requested, this runs Signal right here, so the eventfd must exist
  // first.
  on_stop_.emplace(stop_, Signal{event_.get()});
}

core::Error RequestWait::Ended(std::string_view what) const {
  if (Stopped()) return kErrCanceled;
  return core::Error::WrapAs(fmt::format("context deadline exceeded ({})", what), kErrDeadlineExceeded);
}

core::Status RequestWait::Wait(int fd, short events, std::string_view what) const {
  pollfd p{fd, events, 0};
  for (;;) {
    // With the deadline as `until`, running out of time is an error, never false.
    auto ready = WaitAny(std::span<pollfd>(&p, 1), deadline_, what);
    if (!ready) return std::unexpected(std::move(ready).error());
    if (*ready) return {};
  }
}

core::Result<bool> RequestWait::WaitAny(std::span<pollfd> fds, Clock::time_point until, std::string_view what) const {
  if (event_errno_ != 0) return core::Fail(core::Errorf("eventfd: {}", core::ErrnoText(event_errno_)));
  std::vector<pollfd> all(fds.begin(), fds.end());
  if (event_) all.push_back({event_.get(), POLLIN, 0});
  const Clock::time_point end = std::min(until, deadline_);
  for (;;) {
    if (Stopped()) return core::Fail(Ended(what));
    const auto now = Clock::now();
    if (now >= end) {
      // With the deadline at 10 s, an `until` of 3 s gives false, one of 12 s this error at 10 s.
      if (now >= deadline_) return core::Fail(Ended(what));
      return false;
    }
    // Rounded up, so that a wait never ends just before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    // The cap keeps the count within an int: 90 s left polls for 60 s, then 30 s.
    const int n = ::poll(all.data(), all.size(), static_cast<int>(std::min<int64_t>(left, 60'000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(core::Errorf("poll: {}", core::ErrnoText(errno)));
    if (n == 0) continue;  // the checks above end it or wait again
    if (event_ && all.back().revents != 0) return core::Fail(Ended(what));
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      // POLLERR and POLLHUP count as ready too, though not asked for.
      fds[i].revents = all[i].revents;
      any = any || all[i].revents != 0;
    }
    if (any) return true;
  }
}

}  // namespace veltra::api

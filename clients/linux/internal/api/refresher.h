// The token refreshes of one client. At most one runs at a time, always on
// a thread of its own, and whoever needs one waits for it within its own
// deadline and stop:
//
//   Renewal r = refresher.Await(req.deadline, req.stop, sent_access_token);
//
// Who does what: a request that the service answered 401 (Await) or the
// pre-refresh shortly before the access token expires (StartInBackground)
// starts a refresh, or joins the one that runs. The refresh's thread takes
// the token-file lock (another process may be refreshing), sends the
// refresh request and saves the new pair itself, each step under the
// refresh's own 30 s and its own stop source, never a caller's. So a caller
// whose deadline passes or whose stop is requested returns at once, from
// whichever wait it is in, and the refresh it leaves behind still saves
// its answer: the service spends a refresh token once, and an answer lost
// would sign the user out at the next refresh.
//
// End, when the process ends or the client goes: no refresh starts any
// more, one that has not sent its request never sends it, one whose
// request is on the wire has `bound` to bring in and save its answer and is
// then stopped; End returns once its thread has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "api/context.h"
#include "api/token_store.h"
#include "api/transport.h"
#include "core/error.h"

namespace veltra::api {

// What a refresh answer has left a process ending beside it: long enough
// for an answer already under way on a working path (a round trip and the
// save), short enough not to be felt at the end of a command.
inline constexpr std::chrono::seconds kEndBound{2};

// What a token refresh came to. kEnded: the service refused the refresh
// token (its own 4xx but 429; the tokens are deleted) or there were no
// tokens to refresh. kUndecided: no verdict (a transport failure, a
// redirect, a page in front of the service, a 429, a 5xx, a success other
// than 200 or one that cannot be read, or the wait for it ended), `cause`
// says which; the tokens stay.
struct Renewal {
  enum Kind { kRenewed, kEnded, kUndecided } kind;
  std::optional<core::Error> cause = std::nullopt;
};

class Refresher {
 public:
  Refresher(Transport& transport, TokenStore& tokens) : transport_(transport), tokens_(tokens) {}
  ~Refresher() { End(kEndBound); }
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // For a request sent with `sent_access` that the service answered 401:
  // kRenewed at once when the stored access token is another one already;
  // else waits for the refresh that runs, or one it starts, until
  // `deadline` or `stop` (then kUndecided with the deadline or the stop as
  // cause, and the refresh goes on by itself).
  Renewal Await(Clock::time_point deadline, std::stop_token stop, std::string_view sent_access);
  // Starts a refresh without waiting for it, unless one runs.
  void StartInBackground();
  // Ends as described above; later calls wait for the first to finish.
  void End(Clock::duration bound);

  // For tests: whether a refresh runs, how many requests wait for one,
  // whether End has begun, and a wait until no refresh runs.
  bool Running() const;
  size_t Waiters() const;
  bool Ending() const;
  void WaitIdle();

 private:
  struct Attempt {
    std::stop_source stop;  // End's, never a caller's
    bool sent = false;      // its request has gone out
    bool done = false;
    Renewal result{Renewal::kUndecided};
  };

  // The refresh that runs, or a new one (on its own thread); null after End.
  std::shared_ptr<Attempt> StartLocked();
  void Run(const std::shared_ptr<Attempt>& attempt);
  Renewal Refresh(Attempt& attempt);
  // Marks the request as sent unless End has begun.
  bool MaySend(Attempt& attempt);

  Transport& transport_;
  TokenStore& tokens_;

  mutable std::mutex mu_;
  std::condition_variable_any changed_;  // an attempt is done, or End began
  std::shared_ptr<Attempt> current_;     // the refresh that runs, or null
  std::thread thread_;                   // the latest refresh's; finished once current_ is null
  uint64_t finished_ = 0;                // refreshes that have ended
  size_t waiters_ = 0;
  bool ending_ = false;
  std::mutex end_mu_;  // held through End
};

}  // namespace veltra::api

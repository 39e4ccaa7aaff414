#include "api/refresher.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/wire.h"
#include "config/tokens.h"
#include "core/json.h"
#include "models/auth.h"

namespace veltra::api {
namespace {

// The refresh's own time, for the wait on the token-file lock and then for
// its request.
constexpr std::chrono::seconds kRefreshTimeout{30};

Renewal Undecided(core::Error cause) { return Renewal{Renewal::kUndecided, std::move(cause)}; }

// A cause that is the refresh's own answer goes on as text alone: its
// status or redirect must not pass for the answer of the request that
// waits on the refresh.
Renewal UndecidedText(const core::Error& cause) { return Undecided(core::Error(cause.Message())); }

core::Error EndingCause() { return core::Error("the client is ending"); }

}  // namespace

Renewal Refresher::Await(Clock::time_point deadline, std::stop_token stop, std::string_view sent_access) {
  std::unique_lock l(mu_);
  std::shared_ptr<Attempt> attempt;
  for (;;) {
    if (ending_) return Undecided(EndingCause());
    if (current_ != nullptr) {
      attempt = current_;
      break;
    }
    // A refresh that ended since the request went out has renewed the
    // token already: none is spent on it again. The file is read without
    // the lock; a refresh that ends meanwhile sends the request round to
    // read it again.
    const uint64_t seen = finished_;
    l.unlock();
    auto stored = tokens_.load();
    if (!stored) return {Renewal::kEnded};
    if (stored->AccessToken != sent_access) return {Renewal::kRenewed};
    l.lock();
    if (finished_ != seen) continue;
    attempt = StartLocked();
    if (attempt == nullptr) return Undecided(EndingCause());
    break;
  }
  ++waiters_;
  const bool done = changed_.wait_until(l, stop, deadline, [&] { return attempt->done; });
  --waiters_;
  if (done) return attempt->result;
  if (stop.stop_requested()) return Undecided(kErrCanceled);
  return Undecided(core::Error::WrapAs("context deadline exceeded (token refresh)", kErrDeadlineExceeded));
}

void Refresher::StartInBackground() {
  std::lock_guard l(mu_);
  (void)StartLocked();
}

std::shared_ptr<Refresher::Attempt> Refresher::StartLocked() {
  if (ending_) return nullptr;
  if (current_ != nullptr) return current_;
  if (thread_.joinable()) thread_.join();  // the previous refresh, already done
  current_ = std::make_shared<Attempt>();
  thread_ = std::thread([this, attempt = current_] { Run(attempt); });
  return current_;
}

void Refresher::Run(const std::shared_ptr<Attempt>& attempt) {
  Renewal result = Refresh(*attempt);
  std::lock_guard l(mu_);
  attempt->result = std::move(result);
  attempt->done = true;
  ++finished_;
  current_.reset();
  changed_.notify_all();
}

bool Refresher::MaySend(Attempt& attempt) {
  std::lock_guard l(mu_);
  if (ending_ || attempt.stop.stop_requested()) return false;
  attempt.sent = true;
  return true;
}

void Refresher::End(Clock::duration bound) {
  std::lock_guard end(end_mu_);
  std::unique_lock l(mu_);
  ending_ = true;
  if (const std::shared_ptr<Attempt> attempt = current_) {
    // Not sent: it never will be (the lock's wait ends at once).
    if (!attempt->sent) attempt->stop.request_stop();
    (void)changed_.wait_until(l, Clock::now() + bound, [&] { return attempt->done; });
    // Its request's own stop ends whatever wait it is in.
    attempt->stop.request_stop();
  }
  changed_.notify_all();
  std::thread last = std::move(thread_);
  l.unlock();
  if (last.joinable()) last.join();
}

bool Refresher::Running() const {
  std::lock_guard l(mu_);
  return current_ != nullptr;
}

size_t Refresher::Waiters() const {
  std::lock_guard l(mu_);
  return waiters_;
}

bool Refresher::Ending() const {
  std::lock_guard l(mu_);
  return ending_;
}

void Refresher::WaitIdle() {
  // Its thread does nothing more once current_ is null; the next refresh
  // or End joins it.
  std::unique_lock l(mu_);
  changed_.wait(l, [&] { return current_ == nullptr; });
}

Renewal Refresher::Refresh(Attempt& attempt) {
  auto first = tokens_.load();
  if (!first) return {Renewal::kEnded};

  // Across processes: whoever holds the lock refreshes; the others then
  // find a new refresh token and use it without spending their own. A lock
  // that cannot be had at all (no directory to keep it in) is gone on
  // without; one that another process keeps past the refresh's own time is
  // not, since that process may be spending this very refresh token.
  std::function<void()> unlock;
  if (auto l = tokens_.lock(attempt.stop.get_token(), Clock::now() + kRefreshTimeout)) {
    unlock = std::move(*l);
  } else if (l.error().Is(config::kErrTokenLockBusy)) {
    if (attempt.stop.stop_requested()) return Undecided(EndingCause());
    return Undecided(std::move(l).error());
  }
  struct Release {
    std::function<void()>& f;
    ~Release() {
      if (f) f();
    }
  } release{unlock};

  // Gone meanwhile: another process's refresh was refused.
  auto current = tokens_.load();
  if (!current) return {Renewal::kEnded};
  if (current->RefreshToken != first->RefreshToken) return {Renewal::kRenewed};

  core::Json body = core::Json::object();
  body["refresh_token"] = current->RefreshToken;
  HttpRequest req;
  req.method = "POST";
  req.path = "/api/v1/auth/refresh";
  req.deadline = Clock::now() + kRefreshTimeout;
  req.stop = attempt.stop.get_token();
  req.headers = {"Content-Type: application/json", fmt::format("User-Agent: {}", kUserAgent)};
  req.body = core::DumpJson(body);
  if (!MaySend(attempt)) return Undecided(EndingCause());

  // Every road but the service's refusal leaves the token file as it was.
  auto resp = transport_.Send(req);
  if (!resp) return Undecided(TransportFailure("request failed", "read response", std::move(resp).error()));
  const int status = static_cast<int>(resp->status);
  if (status == 200) {
    auto pair = DecodeBody<models::TokenPair>(std::move(*resp));
    if (!pair) return UndecidedText(pair.error());
    if (pair->AccessToken.empty() || pair->RefreshToken.empty()) {
      return Undecided(core::Error("the answer held no tokens"));
    }
    if (auto saved = tokens_.save(*pair); !saved) {
      return Undecided(core::Error::Wrap("save tokens", std::move(saved).error()));
    }
    return {Renewal::kRenewed};
  }
  // A redirect, or a success that is not the one a refresh gives (a 204).
  if (IsRedirect(status)) return UndecidedText(Redirected(*resp));
  if (status < 400) return UndecidedText(UnexpectedStatus{status}.ToError());
  // A page that is not JSON at all (a proxy's, a CDN's, a maintenance
  // page) is not the service's word on the token.
  const StatusError se = StatusOf(*resp);
  if (se.ForeignBody) return Undecided(core::Errorf("HTTP {} from a page in front of the service", status));
  // An overloaded or failing service has not judged the token either.
  if (status == 429 || status >= 500) {
    return Undecided(se.Message.empty() ? core::Errorf("the service answered HTTP {}", status)
                                        : core::Errorf("the service answered HTTP {}: {}", status, se.Message));
  }
  // The service refused the refresh token (a revoked one may come back as
  // 404 or 410 as well as 400, 401 or 403): the session is over.
  tokens_.clear();
  return {Renewal::kEnded};
}

}  // namespace veltra::api

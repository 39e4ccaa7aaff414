// Where the client keeps the account's tokens. The program uses the sealed
// token file of package config; tests hand in their own store.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include "core/error.h"
#include "models/auth.h"

namespace veltra::api {

struct TokenStore {
  // The current tokens, or an error when there are none or they cannot be
  // opened.
  std::function<core::Result<models::TokenPair>()> load;
  std::function<core::Status(const models::TokenPair&)> save;
  // Signs out: removes the tokens; never fails.
  std::function<void()> clear;
  // An exclusive lock across processes, held until the returned function
  // is called. A wait that `deadline` or `stop` ends while another process
  // holds it fails with config::kErrTokenLockBusy; any other failure means
  // there is no lock to be had (the caller goes on without it).
  std::function<core::Result<std::function<void()>>(std::stop_token stop,
                                                    std::chrono::steady_clock::time_point deadline)>
      lock;
};

// The sealed token file ("tokens.enc") with its ".token.lock".
TokenStore ConfigTokenStore();

}  // namespace veltra::api

// Where the client keeps the account's tokens. The program uses the sealed
// token file of package config; tests hand in their own store.
#pragma once

#include <functional>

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
  // is called.
  std::function<core::Result<std::function<void()>>()> lock;
};

// The sealed token file ("tokens.enc") with its ".token.lock".
TokenStore ConfigTokenStore();

}  // namespace veltra::api

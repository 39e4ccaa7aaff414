/*
 * Binds the TokenStore's functions to package config's token file, converting between its Tokens
 * and the API's TokenPair and passing load and lock errors on unchanged.
 */
#include "api/token_store.h"

#include <memory>

#include "config/tokens.h"

namespace veltra::api {

TokenStore ConfigTokenStore() {
  TokenStore s;
  s.load = []() -> core::Result<models::TokenPair> {
    auto t = config::LoadTokens();
    if (!t) return std::unexpected(std::move(t).error());
    return models::TokenPair{std::move(t->AccessToken), std::move(t->RefreshToken)};
  };
  s.save = [](const models::TokenPair& p) { return config::SaveTokens(config::Tokens{p.AccessToken, p.RefreshToken}); };
  s.clear = [] { config::ClearTokens(); };
  s.lock = [](std::stop_token stop,
              std::chrono::steady_clock::time_point deadline) -> core::Result<std::function<void()>> {
    auto l = config::LockTokens(std::move(stop), deadline);
    if (!l) return std::unexpected(std::move(l).error());
    // std::function needs a copyable target, so the lock sits behind a shared_ptr: copies of the
    // release function share one TokenLock, which lives until the last is gone.
    auto held = std::make_shared<config::TokenLock>(std::move(*l));
    return [held] { (void)held->Unlock(); };
  };
  return s;
}

}  // namespace veltra::api

// The account's tokens, kept only in "tokens.enc" (AES-256-GCM under the
// token key), with ".token.lock" serialising refreshes across processes.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "core/error.h"
#include "core/files.h"

namespace veltra::config {

struct Tokens {
  std::string AccessToken;   // access_token
  std::string RefreshToken;  // refresh_token
};

core::Status SaveTokens(const Tokens& tokens);
core::Result<Tokens> LoadTokens();
// Deletes "tokens.enc"; the salt and the keyring secret stay. Errors are
// ignored: signing out must not fail.
void ClearTokens();
// Whether "tokens.enc" exists (it is not opened).
bool HasTokens();
// When there is a token file, derives the key that LoadTokens tries first,
// on the calling thread, and keeps it for the process; nothing else. A load
// that starts meanwhile waits for this derivation instead of starting its
// own, so a caller that runs it on a thread of its own overlaps the 64 MiB
// derivation with work that needs no token.
void WarmTokenKey();
// Runs WarmTokenKey on a thread of its own and returns at once. The thread
// is detached: the process's exit ends a derivation still running.
void StartTokenKeyWarmUp();
// Test seam: `start` runs in place of that thread, on the caller's (empty:
// the thread again). Set before the first StartTokenKeyWarmUp.
void SetTokenKeyWarmUpForTesting(std::function<void()> start);

// An exclusive advisory lock on ".token.lock", held until Unlock or
// destruction.
class TokenLock {
 public:
  TokenLock() = default;
  explicit TokenLock(core::Fd fd) : fd_(std::move(fd)) {}
  TokenLock(TokenLock&&) noexcept = default;
  TokenLock& operator=(TokenLock&& other) noexcept;
  ~TokenLock();
  TokenLock(const TokenLock&) = delete;
  TokenLock& operator=(const TokenLock&) = delete;
  // Releases the lock and closes the file; the close result.
  core::Status Unlock();

 private:
  core::Fd fd_;
};

// Blocks until the lock is granted.
core::Result<TokenLock> LockTokens();
// Waits for the lock until `deadline` or a stop request, whichever comes
// first; then the error is kErrTokenLockBusy. A refresh waits here while
// another process (the app beside its elevated connect child) refreshes,
// and a caller that gives up must not be held by that process's request.
core::Result<TokenLock> LockTokens(std::stop_token stop, std::chrono::steady_clock::time_point deadline);
// The lock was still held by another process when the wait ended.
inline const core::Sentinel kErrTokenLockBusy{"the token file is locked by another process"};

}  // namespace veltra::config

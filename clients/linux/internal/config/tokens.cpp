/*
 * Seals the access and refresh tokens as JSON with AES-GCM into one file and opens them again.
 * Each operation first resolves the host, the owner and the owner's directory; saving and loading
 * then derive a key from that directory and pass it to the cipher. Saving uses one key variant,
 * while loading works through a list so that older files still open. Saves and loads do not take
 * the file lock themselves: a caller that loads, refreshes and saves holds a TokenLock around the
 * whole sequence.
 */
#include "config/tokens.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/owner.h"
#include "config/private_dir.h"
#include "config/seal.h"
#include "config/token_key.h"
#include "core/encoding.h"
#include "core/json.h"

namespace veltra::config {
namespace {

constexpr const char* kTokenFile = "tokens.enc";
constexpr const char* kLockFile = ".token.lock";
constexpr size_t kMaxTokenFileBytes = 1 << 20;

std::function<void()> g_warm_up_start;  // empty: WarmTokenKey on a thread of its own

std::string EncodeTokens(const Tokens& t) {
  core::Json j = core::Json::object();
  j["access_token"] = t.AccessToken;
  j["refresh_token"] = t.RefreshToken;
  return core::DumpJson(j);
}

// A JSON null decodes to empty tokens rather than an error, while a number in a token field, as in
// {"access_token":5}, fails the whole decode.
core::Result<Tokens> DecodeTokens(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j) return core::Fail(j.error());
  Tokens t;
  if (j->is_null()) return t;
  if (auto ok = core::ReadField(*j, "access_token", t.AccessToken); !ok) return core::Fail(ok.error());
  if (auto ok = core::ReadField(*j, "refresh_token", t.RefreshToken); !ok) return core::Fail(ok.error());
  return t;
}

}  // namespace

core::Status SaveTokens(const Tokens& tokens) {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Ensure(owner, *host);
  if (!dir) return core::Fail(dir.error());
  std::string plain = EncodeTokens(tokens);
  auto key = DeriveKey(kSaveVariant, owner, *host, &*dir);
  if (!key) {
    core::Wipe(plain);
    return core::Fail(core::Error::Wrap("encrypt tokens", key.error()));
  }
  auto sealed = EncryptAESGCM(key->span(), plain);
  // Wiped before the result is checked, so the plain JSON is also gone when encryption fails.
  core::Wipe(plain);
  if (!sealed) return core::Fail(core::Error::Wrap("encrypt tokens", sealed.error()));
  if (auto ok = dir->WriteFile(kTokenFile, *sealed); !ok) {
    return core::Fail(core::Error::Wrap("write token file", ok.error()));
  }
  return {};
}

core::Result<Tokens> LoadTokens() {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Open(owner, *host);
  if (!dir) return core::Fail(core::Error::Wrap("read token file", dir.error()));
  auto sealed = dir->ReadFile(kTokenFile, kMaxTokenFileBytes);
  if (!sealed) return core::Fail(core::Error::Wrap("read token file", sealed.error()));

  // Too short is too short under every key: no derivation for it.
  if (sealed->size() < kNonceSize) {
    // The decrypt call is made only for its error: a 10-byte file gives "ciphertext too short (10
    // bytes, need at least 12)".
    return core::Fail(core::Error::Wrap("decrypt tokens", DecryptAESGCM(Key().span(), *sealed).error()));
  }
  // The file stays as it is whichever variant opens it.
  std::optional<core::Error> last;
  // The save variant comes first, so a file from SaveTokens normally costs one derivation. A file
  // sealed at time cost 1 fails both time-cost-3 variants before a later one opens it. A failed
  // derivation only moves on to the next variant.
  for (const KeyVariant& v : kLoadVariants) {
    auto key = DeriveKey(v, owner, *host, &*dir);
    if (!key) {
      last = key.error();
      continue;
    }
    auto plain = DecryptAESGCM(key->span(), *sealed);
    if (!plain) {
      last = plain.error();
      continue;
    }
    auto tokens = DecodeTokens(plain->text());
    // Decryption has already authenticated the bytes, so the key was right and trying other
    // variants could not help.
    if (!tokens) return core::Fail(core::Error::Wrap("unmarshal tokens", tokens.error()));
    return tokens;
  }
  // `last` is set here, because the list is not empty and each pass that does not return stores an
  // error.
  return core::Fail(core::Error::Wrap("decrypt tokens", *last));
}

void ClearTokens() {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  if (auto dir = PrivateDir::Open(owner, *host)) dir->Remove(kTokenFile);
}

bool HasTokens() {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Open(owner, *host);
  return dir && dir->Exists(kTokenFile);
}

void WarmTokenKey() {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Open(owner, *host);
  // Without a file the derivation would be wasted. Its result is dropped below because a failure
  // is not cached: LoadTokens derives again and reports it.
  if (!dir || !dir->Exists(kTokenFile)) return;
  (void)DeriveKey(kLoadVariants[0], owner, *host, &*dir);
}

void StartTokenKeyWarmUp() {
  if (g_warm_up_start) {
    g_warm_up_start();
    return;
  }
  std::thread(WarmTokenKey).detach();
}

void SetTokenKeyWarmUpForTesting(std::function<void()> start) { g_warm_up_start = std::move(start); }

core::Result<TokenLock> LockTokens() { return LockTokens({}, std::chrono::steady_clock::time_point::max()); }

core::Result<TokenLock> LockTokens(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Ensure(owner, *host);
  if (!dir) return core::Fail(dir.error());
  auto fd = dir->OpenLockFile(kLockFile);
  if (!fd) return core::Fail(fd.error());
  // Without a bound the kernel's own wait serves; with one, flock has no
  // time-out, so the lock is tried again at growing intervals (5 ms to
  // 50 ms: a holder's release is seen within 50 ms) in a pause that a
  // stop request ends at once.
  const bool bounded = stop.stop_possible() || deadline != std::chrono::steady_clock::time_point::max();
  // Guards no data; the wait just needs a lock. Nothing notifies `pause`, and its predicate stays
  // false, so only the time-out or a stop request ends a pause.
  std::mutex pause_mu;
  std::condition_variable_any pause;
  auto interval = std::chrono::milliseconds(5);
  while (flock(fd->get(), bounded ? LOCK_EX | LOCK_NB : LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return core::Fail(core::Errorf("lock {}: {}", dir->PathOf(kLockFile), core::ErrnoText(errno)));
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked after a failed try, so a free lock is granted even when the deadline has already
    // passed.
    if (stop.stop_requested() || now >= deadline) {
      return core::Fail(core::Error::Wrap(fmt::format("lock {}", dir->PathOf(kLockFile)), kErrTokenLockBusy));
    }
    std::unique_lock l(pause_mu);
    (void)pause.wait_until(l, stop, std::min(deadline, now + interval), [] { return false; });
    // Successive pauses are 5, 10, 20, 40 and then 50 ms.
    interval = std::min(interval * 2, std::chrono::milliseconds(50));
  }
  return TokenLock(std::move(*fd));
}

TokenLock& TokenLock::operator=(TokenLock&& other) noexcept {
  // Without this check, assigning a lock to itself would release it.
  if (this != &other) {
    (void)Unlock();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

TokenLock::~TokenLock() { (void)Unlock(); }

core::Status TokenLock::Unlock() {
  if (!fd_) return {};
  // Leaves `fd_` empty, so a second Unlock or the destructor does not close the descriptor again.
  int fd = fd_.release();
  // An explicit unlock frees the lock even if a forked child still has a copy of the descriptor;
  // closing alone would not.
  flock(fd, LOCK_UN);
  if (close(fd) != 0) return core::Fail(core::Errorf("close token lock: {}", core::ErrnoText(errno)));
  return {};
}

}  // namespace veltra::config

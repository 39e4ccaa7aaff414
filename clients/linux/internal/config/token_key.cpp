#include "config/token_key.h"

#include <argon2.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "config/keyring.h"
#include "config/private_dir.h"
#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "veltra/build_settings.h"

namespace veltra::config {
namespace {

constexpr uint32_t kMemoryKiB = 64 * 1024;
constexpr uint32_t kParallelism = 4;
constexpr const char* kSaltFile = ".salt";
constexpr size_t kSaltSize = 32;

// The derived keys of this process. A slot is put in the map by the first
// caller of its key and derived outside the lock; callers that come while
// it is being derived wait for it instead of starting a second 64 MiB
// derivation. A failed derivation leaves the map, so the next caller tries
// again.
struct Slot {
  bool done = false;
  std::optional<Key> key;
  std::optional<core::Error> error;
};

std::mutex g_cache_mu;
std::condition_variable g_cache_done;
size_t g_waiting = 0;    // guarded by g_cache_mu
KeyDerivation g_derive;  // guarded by g_cache_mu; empty: Argon2id

std::map<std::string, std::shared_ptr<Slot>>& Cache() {
  static std::map<std::string, std::shared_ptr<Slot>> cache;  // guarded by g_cache_mu
  return cache;
}

// Everything a derivation depends on but the machine secret: the salt's
// bytes (which also tell one configuration directory from another, and a
// replaced salt from the one before it) and the owner.
std::string CacheKey(KeyVariant v, const OwnerInfo& o, std::string_view salt) {
  return fmt::format("{}|{}|{}|{}|{}|{}", v.time_cost, v.keyring, o.Username, o.UID, o.Redirected,
                     core::HexEncode(std::span(reinterpret_cast<const uint8_t*>(salt.data()), salt.size())));
}

// Two threads that both find the salt damaged must not write two salts.
std::mutex g_salt_mu;

// The directory's salt, read through `open` when the caller has the
// directory open; a missing or damaged one (not 32 bytes) is replaced.
core::Result<std::string> GetOrCreateSalt(const OwnerInfo& o, const privilege::Host& h, const PrivateDir* open) {
  if (open) {
    if (auto s = open->ReadFile(kSaltFile, 4096); s && s->size() == kSaltSize) return *s;
  } else if (auto d = PrivateDir::Open(o, h)) {
    if (auto s = d->ReadFile(kSaltFile, 4096); s && s->size() == kSaltSize) return *s;
  }
  std::string fresh(kSaltSize, '\0');
  if (RAND_bytes(reinterpret_cast<uint8_t*>(fresh.data()), static_cast<int>(kSaltSize)) != 1) {
    return core::Fail(core::Error("generate random salt: random source failed"));
  }
  auto ensured = PrivateDir::Ensure(o, h);
  if (!ensured) return core::Fail(ensured.error());
  // Where no salt existed, one written meanwhile by another process wins,
  // so two first sign-ins never seal with different salts.
  const bool missing = !ensured->Exists(kSaltFile);
  if (missing) {
    auto created = ensured->WriteNewFile(kSaltFile, fresh);
    if (!created) return core::Fail(core::Error::Wrap("write salt file", created.error()));
    if (!*created) {
      auto s = ensured->ReadFile(kSaltFile, 4096);
      if (s && s->size() == kSaltSize) return *s;
      return core::Fail(core::Error("write salt file: a concurrent salt is unusable"));
    }
  } else if (auto ok = ensured->WriteFile(kSaltFile, fresh); !ok) {
    return core::Fail(core::Error::Wrap("write salt file", ok.error()));
  }
  return fresh;
}

// The salt of a derivation: the directory's, or the fixed fallback when it
// cannot be had, then the uid.
std::string Salt(const OwnerInfo& o, const privilege::Host& h, const PrivateDir* open) {
  std::string salt;
  {
    std::lock_guard lock(g_salt_mu);
    auto got = GetOrCreateSalt(o, h, open);
    salt = got ? std::move(*got) : std::string(settings::kTokenFallbackSalt);
  }
  if (!o.UID.empty()) salt += ":uid=" + o.UID;
  return salt;
}

// The keyring part of the pass phrase, if any.
std::optional<Secret> MachineSecret(const OwnerInfo& o, const privilege::Host& h) {
  if (!o.Redirected) return KeyringSecret(h);
  if (auto user = o.HandBack()) return InvokerKeyringRead(h, *user);
  return std::nullopt;
}

}  // namespace

core::Result<std::string> Argon2idWith(std::string_view pass, std::string_view salt, const Argon2Params& p) {
  std::string out(p.tag_length, '\0');
  // libargon2 takes non-const buffers but only reads the inputs.
  argon2_context ctx{};
  ctx.out = reinterpret_cast<uint8_t*>(out.data());
  ctx.outlen = static_cast<uint32_t>(out.size());
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(pass.data()));
  ctx.pwdlen = static_cast<uint32_t>(pass.size());
  ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.data()));
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.secret = reinterpret_cast<uint8_t*>(const_cast<char*>(p.secret.data()));
  ctx.secretlen = static_cast<uint32_t>(p.secret.size());
  ctx.ad = reinterpret_cast<uint8_t*>(const_cast<char*>(p.associated_data.data()));
  ctx.adlen = static_cast<uint32_t>(p.associated_data.size());
  ctx.t_cost = p.time_cost;
  ctx.m_cost = p.memory_kib;
  ctx.lanes = p.parallelism;
  ctx.threads = p.parallelism;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    core::Wipe(out);
    return core::Fail(core::Errorf("argon2id: {}", argon2_error_message(rc)));
  }
  return out;
}

core::Result<Key> Argon2id(std::string_view pass, std::string_view salt, uint32_t time_cost) {
  auto raw = Argon2idWith(pass, salt, {time_cost, kMemoryKiB, kParallelism, Key().size(), {}, {}});
  if (!raw) return core::Fail(raw.error());
  Key key;
  std::memcpy(key.data(), raw->data(), key.size());
  core::Wipe(*raw);
  return key;
}

std::string MachineID() {
  // Root's own files; a link between the two usual places is normal.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    core::Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) continue;
    char buf[256];
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) continue;
    return std::string(core::TrimSpace(std::string_view(buf, static_cast<size_t>(n))));
  }
  return "";
}

core::Result<Key> DeriveKey(KeyVariant v, const OwnerInfo& o, const privilege::Host& h, const PrivateDir* open) {
  // The salt is read on every call (a small file): it is part of the cache
  // key, so a process never seals with a key whose salt is gone.
  std::string salt = Salt(o, h, open);
  const std::string cache_key = CacheKey(v, o, salt);

  std::unique_lock lock(g_cache_mu);
  if (auto it = Cache().find(cache_key); it != Cache().end()) {
    std::shared_ptr<Slot> slot = it->second;
    ++g_waiting;
    g_cache_done.wait(lock, [&] { return slot->done; });
    --g_waiting;
    if (slot->key) return *slot->key;
    return core::Fail(*slot->error);
  }
  auto slot = std::make_shared<Slot>();
  Cache().emplace(cache_key, slot);
  KeyDerivation derive = g_derive ? g_derive : KeyDerivation(Argon2id);
  lock.unlock();

  std::string pass = o.Username.empty() ? std::string(settings::kTokenPassphraseTag)
                                        : o.Username + ":" + std::string(settings::kTokenPassphraseTag);
  bool used_keyring = false;
  if (v.keyring) {
    if (auto secret = MachineSecret(o, h)) {
      pass += ":" + core::HexEncode(*secret);
      core::Wipe(*secret);
      used_keyring = true;
    }
  }
  if (!used_keyring) {
    if (std::string id = MachineID(); !id.empty()) pass += ":" + id;
  }
  auto key = derive(pass, salt, v.time_cost);
  core::Wipe(pass);

  lock.lock();
  if (key) {
    slot->key = *key;
    // Without a keyring secret the keyring variant is the machine-id
    // variant; recording it under both names saves a second derivation.
    if (v.keyring && !used_keyring) {
      auto same = std::make_shared<Slot>();
      same->done = true;
      same->key = *key;
      Cache().emplace(CacheKey({v.time_cost, false}, o, salt), std::move(same));
    }
  } else {
    slot->error = key.error();
    if (auto it = Cache().find(cache_key); it != Cache().end() && it->second == slot) Cache().erase(it);
  }
  slot->done = true;
  lock.unlock();
  g_cache_done.notify_all();
  return key;
}

void ResetKeyCacheForTesting() {
  std::lock_guard lock(g_cache_mu);
  // Slots still being derived stay reachable through their callers.
  Cache().clear();
}

void SetKeyDerivationForTesting(KeyDerivation derive) {
  std::lock_guard lock(g_cache_mu);
  g_derive = std::move(derive);
}

size_t KeyWaitersForTesting() {
  std::lock_guard lock(g_cache_mu);
  return g_waiting;
}

}  // namespace veltra::config

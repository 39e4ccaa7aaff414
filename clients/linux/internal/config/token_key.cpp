#include "config/token_key.h"

#include <argon2.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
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

std::mutex g_cache_mu;
std::map<std::string, Key>& Cache() {
  static std::map<std::string, Key> cache;  // guarded by g_cache_mu
  return cache;
}

std::string CacheKey(KeyVariant v, const OwnerInfo& o) {
  return fmt::format("{}|{}|{}|{}|{}", v.time_cost, v.keyring, o.Username, o.UID, o.Redirected);
}

// The directory's salt; a missing or damaged one (not 32 bytes) is replaced.
core::Result<std::string> GetOrCreateSalt(const OwnerInfo& o, const privilege::Host& h) {
  std::optional<PrivateDir> dir;
  if (auto d = PrivateDir::Open(o, h)) {
    if (auto s = d->ReadFile(kSaltFile, 4096); s && s->size() == kSaltSize) return *s;
    dir = std::move(*d);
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

core::Result<Key> DeriveKey(KeyVariant v, const OwnerInfo& o, const privilege::Host& h) {
  const std::string cache_key = CacheKey(v, o);
  {
    std::lock_guard lock(g_cache_mu);
    if (auto it = Cache().find(cache_key); it != Cache().end()) return it->second;
  }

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

  auto salt = GetOrCreateSalt(o, h);
  std::string salt_bytes = salt ? std::move(*salt) : std::string(settings::kTokenFallbackSalt);
  if (!o.UID.empty()) salt_bytes += ":uid=" + o.UID;

  auto key = Argon2id(pass, salt_bytes, v.time_cost);
  core::Wipe(pass);
  if (!key) return key;

  std::lock_guard lock(g_cache_mu);
  Cache()[cache_key] = *key;
  // Without a keyring secret the keyring variant is the machine-id variant;
  // recording it under both names saves a second 64 MiB derivation.
  if (v.keyring && !used_keyring) Cache().emplace(CacheKey({v.time_cost, false}, o), *key);
  return key;
}

void ResetKeyCacheForTesting() {
  std::lock_guard lock(g_cache_mu);
  Cache().clear();
}

}  // namespace veltra::config

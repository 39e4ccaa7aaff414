#include "config/keyring.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/encoding.h"
#include "core/text.h"

namespace veltra::config {
namespace {

using Argv = std::vector<std::string>;

core::RunOptions Quiet(std::optional<core::Owner> as) {
  core::RunOptions o;
  o.stdout_mode = core::Output::kCapture;
  o.stderr_mode = core::Output::kDiscard;
  if (as) {
    o.uid = as->uid;
    o.gid = as->gid;
  }
  return o;
}

std::optional<std::string> Output(const privilege::Host& h, const Argv& argv, const core::RunOptions& o) {
  auto r = h.run(argv, o);
  if (!r || !r->Ok()) return std::nullopt;
  return std::move(r->out);
}

bool IsKeyID(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<Secret> ReadWith(const privilege::Host& h, const Argv& find, std::optional<core::Owner> as) {
  auto o = Quiet(as);
  auto id_text = Output(h, find, o);
  if (!id_text) return std::nullopt;
  const std::string id(core::TrimSpace(*id_text));
  // Only a key serial is passed on, never whatever else the tool printed.
  if (!IsKeyID(id)) return std::nullopt;
  auto bytes = Output(h, {"keyctl", "pipe", id}, o);
  if (!bytes) return std::nullopt;
  std::optional<Secret> out;
  if (bytes->size() == Secret().size()) {
    out.emplace();
    std::memcpy(out->data(), bytes->data(), out->size());
  }
  core::Wipe(*bytes);
  return out;
}

}  // namespace

std::optional<Secret> KeyringRead(const privilege::Host& h) {
  return ReadWith(h, {"keyctl", "request", "user", kKeyringDescription}, std::nullopt);
}

std::optional<Secret> InvokerKeyringRead(const privilege::Host& h, const core::Owner& user) {
  // "request" would search this process's session keyring, which under
  // sudo is root's; "@u" of a process running as the user is that user's
  // own keyring, whatever session it inherited.
  return ReadWith(h, {"keyctl", "search", "@u", "user", kKeyringDescription}, user);
}

std::optional<Secret> KeyringSecret(const privilege::Host& h) {
  if (auto s = KeyringRead(h)) return s;
  Secret fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return std::nullopt;
  // padd takes the payload from standard input byte for byte.
  auto o = Quiet(std::nullopt);
  o.stdin_data = std::string(reinterpret_cast<const char*>(fresh.data()), fresh.size());
  auto added = h.run({"keyctl", "padd", "user", kKeyringDescription, "@u"}, o);
  core::Wipe(*o.stdin_data);
  std::optional<Secret> result;
  if (added && added->Ok()) {
    auto back = KeyringRead(h);
    if (back && CRYPTO_memcmp(back->data(), fresh.data(), fresh.size()) == 0) {
      result = fresh;
    } else {
      (void)h.run({"keyctl", "purge", "user", kKeyringDescription}, Quiet(std::nullopt));
    }
    if (back) core::Wipe(*back);
  }
  core::Wipe(fresh);
  return result;
}

}  // namespace veltra::config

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

// The serial of the entry `find` names, when it gives one.
std::optional<std::string> FindID(const privilege::Host& h, const Argv& find, const core::RunOptions& o) {
  auto id_text = Output(h, find, o);
  if (!id_text) return std::nullopt;
  std::string id(core::TrimSpace(*id_text));
  // Only a key serial is passed on, never whatever else the tool printed.
  if (!IsKeyID(id)) return std::nullopt;
  return id;
}

std::optional<Secret> ReadID(const privilege::Host& h, const std::string& id, const core::RunOptions& o) {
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

std::optional<Secret> ReadWith(const privilege::Host& h, const Argv& find, std::optional<core::Owner> as) {
  auto o = Quiet(as);
  auto id = FindID(h, find, o);
  if (!id) return std::nullopt;
  return ReadID(h, *id, o);
}

const Argv kRequest = {"keyctl", "request", "user", kKeyringDescription};

}  // namespace

std::optional<Secret> KeyringRead(const privilege::Host& h) { return ReadWith(h, kRequest, std::nullopt); }

std::optional<Secret> InvokerKeyringRead(const privilege::Host& h, const core::Owner& user) {
  // "request" would search this process's session keyring, which under
  // sudo is root's; "@u" of a process running as the user is that user's
  // own keyring, whatever session it inherited.
  return ReadWith(h, {"keyctl", "search", "@u", "user", kKeyringDescription}, user);
}

std::optional<Secret> KeyringSecret(const privilege::Host& h) {
  const auto quiet = Quiet(std::nullopt);
  if (auto id = FindID(h, kRequest, quiet)) {
    if (auto s = ReadID(h, *id, quiet)) return s;
    // An entry of the wrong length: replaced below.
  } else if (FindID(h, {"keyctl", "search", "@u", "user", kKeyringDescription}, quiet)) {
    // The user keyring holds a secret that this process's keyring session
    // does not reach (a session of its own, as the test and demo scripts
    // run in): it is someone's key to a token file, never ours to replace.
    return std::nullopt;
  }
  Secret fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return std::nullopt;
  // padd takes the payload from standard input byte for byte.
  auto o = quiet;
  o.stdin_data = std::string(reinterpret_cast<const char*>(fresh.data()), fresh.size());
  auto added = h.run({"keyctl", "padd", "user", kKeyringDescription, "@u"}, o);
  core::Wipe(*o.stdin_data);
  std::optional<Secret> result;
  if (added && added->Ok()) {
    auto back = KeyringRead(h);
    if (back && CRYPTO_memcmp(back->data(), fresh.data(), fresh.size()) == 0) {
      result = fresh;
    } else {
      (void)h.run({"keyctl", "purge", "user", kKeyringDescription}, quiet);
      // purge only reaches what the session does: the entry just added
      // goes by its serial, so none is left behind unread.
      const std::string id(core::TrimSpace(added->out));
      if (IsKeyID(id)) (void)h.run({"keyctl", "unlink", id, "@u"}, quiet);
    }
    if (back) core::Wipe(*back);
  }
  core::Wipe(fresh);
  return result;
}

}  // namespace veltra::config

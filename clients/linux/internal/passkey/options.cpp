#include "passkey/options.h"

#include <limits>
#include <map>
#include <optional>

#include "core/json.h"
#include "core/text.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {
namespace {

using core::Json;
using Members = std::map<std::string, Json, std::less<>>;

constexpr std::string_view kInvalid = "invalid passkey challenge";

// The option members, from inside "publicKey" when that is an object.
core::Result<Members> unwrapPublicKey(std::string_view json) {
  auto doc = core::ParseJson(json);
  if (!doc || !doc->is_object()) return core::Fail(std::string(kInvalid));
  const Json* obj = &*doc;
  if (auto it = doc->find("publicKey"); it != doc->end() && it->is_object()) obj = &*it;
  Members m;
  for (auto it = obj->begin(); it != obj->end(); ++it) m.emplace(it.key(), it.value());
  return m;
}

const Json* member(const Members& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

// A member's text when it is a JSON string; anything else counts as absent.
template <class Obj>
std::optional<std::string> stringField(const Obj& m, std::string_view key) {
  const Json* v = member(m, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

template <class Obj>
std::string nonEmptyString(const Obj& m, std::string_view key, std::string fallback) {
  auto s = stringField(m, key);
  return s && !s->empty() ? *s : fallback;
}

// An integer member that fits a signed 64-bit value.
std::optional<int64_t> integerField(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

// Milliseconds from the server, never below the floor. A value too large to
// count in nanoseconds is held at the largest count rather than wrapping to
// a negative time-out that would end the ceremony at once.
std::chrono::nanoseconds timeoutField(const Members& m) {
  auto ms = integerField(member(m, "timeout"));
  if (!ms || *ms <= 0) return kMinTimeout;
  constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max() / 1'000'000;
  auto ns = *ms > kMaxMs ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds(*ms * 1'000'000);
  return ns > kMinTimeout ? ns : kMinTimeout;
}

// Decoded ids of allowCredentials in the server's order. The member must be
// an array of objects whose ids are strings, else no credential is taken;
// ids that do not decode, or decode to nothing, are skipped.
std::vector<core::Bytes> credentialList(const Members& m) {
  std::vector<core::Bytes> out;
  const Json* list = member(m, "allowCredentials");
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return {};
    const Json* id = member(entry, "id");
    if (id != nullptr && !id->is_null() && !id->is_string()) return {};
  }
  for (const Json& entry : *list) {
    auto id = stringField(entry, "id");
    if (!id) continue;
    auto bytes = fromB64URL(*id);
    if (bytes && !bytes->empty()) out.push_back(std::move(*bytes));
  }
  return out;
}

// ES256 wherever the server lists it; else the first RS256 or EdDSA entry;
// else ES256. A member that is not an array of objects with integer algs
// counts as absent.
int64_t pickAlgorithm(const Members& m) {
  const Json* list = member(m, "pubKeyCredParams");
  if (list == nullptr || !list->is_array()) return kES256;
  std::vector<int64_t> algs;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return kES256;
    const Json* alg = member(entry, "alg");
    if (alg == nullptr || alg->is_null()) {
      algs.push_back(0);
      continue;
    }
    auto v = integerField(alg);
    if (!v) return kES256;
    algs.push_back(*v);
  }
  std::optional<int64_t> other;
  for (int64_t a : algs) {
    if (a == kES256) return kES256;
    if (!other && (a == kRS256 || a == kEdDSA)) other = a;
  }
  return other.value_or(kES256);
}

// The user name is one line of the tool's input: a line break or NUL in it
// would move the user id to another line, so control characters become
// blanks.
std::string lineSafe(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return s;
}

// What both kinds begin with: the members into `m`, then the defaults and
// the challenge, which is required.
core::Result<Options> begin(std::string_view json, Members& m) {
  auto members = unwrapPublicKey(json);
  if (!members) return core::Fail(members.error());
  m = std::move(*members);
  auto challenge = stringField(m, "challenge");
  if (!challenge || challenge->empty()) return core::Fail(std::string(kInvalid));
  Options o;
  o.rpID = std::string(settings::kWebAuthnRpId);
  o.challenge = std::move(*challenge);
  return o;
}

}  // namespace

core::Result<core::Bytes> fromB64URL(std::string_view text) {
  text = core::TrimSpace(text);
  while (text.ends_with('=')) text.remove_suffix(1);
  return core::Base64URLDecode(text);
}

core::Result<Options> parseAssertionOptions(std::string_view json) {
  Members m;
  auto begun = begin(json, m);
  if (!begun) return begun;
  Options o = std::move(*begun);
  o.rpID = nonEmptyString(m, "rpId", o.rpID);
  o.userVerification = nonEmptyString(m, "userVerification", o.userVerification);
  o.timeout = timeoutField(m);
  o.allowCredentials = credentialList(m);
  return o;
}

core::Result<Options> parseCreationOptions(std::string_view json) {
  Members m;
  auto begun = begin(json, m);
  if (!begun) return begun;
  Options o = std::move(*begun);

  // An "rp" member, even a malformed one, settles the relying party: "rpId"
  // is read only when there is none.
  if (const Json* rp = member(m, "rp")) {
    o.rpID = nonEmptyString(*rp, "id", o.rpID);
  } else {
    o.rpID = nonEmptyString(m, "rpId", o.rpID);
  }

  const Json* user = member(m, "user");
  if (user == nullptr || !user->is_object()) return core::Fail(fmt::format("{}: no user", kInvalid));
  auto uid = fromB64URL(stringField(*user, "id").value_or(""));
  if (!uid || uid->empty()) return core::Fail(fmt::format("{}: no user id", kInvalid));
  o.userID = std::move(*uid);
  o.userName = lineSafe(nonEmptyString(*user, "name", "Veltra"));

  if (const Json* sel = member(m, "authenticatorSelection")) {
    o.userVerification = nonEmptyString(*sel, "userVerification", o.userVerification);
  }
  o.attestation = nonEmptyString(m, "attestation", o.attestation);
  o.algorithm = pickAlgorithm(m);
  o.timeout = timeoutField(m);
  return o;
}

}  // namespace veltra::passkey

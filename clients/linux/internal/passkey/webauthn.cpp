/*
 * Turns the FIDO2 tools' results into the JSON and base64url texts a WebAuthn service expects, and
 * decides which relying party id may be used at all. The client data is built as text first and
 * then hashed, so the hash and the text sent must stay a pair. Tool output goes the other way: a
 * base64 line is decoded, and a CBOR wrapper around authenticator data is taken off. The relying
 * party check compares the id with the origin's host and consults the public suffix list only for
 * a parent domain. The functions share no state apart from that list, which is loaded on first
 * use.
 */
#include "passkey/webauthn.h"

#include <libpsl.h>

#include <algorithm>

#include "core/json.h"
#include "core/text.h"
#include "crypto/primitives.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {

std::string jsonString(std::string_view s) { return core::DumpJsonGo(core::Json(std::string(s))); }

ClientData clientData(std::string_view type, std::string_view challenge) {
  ClientData d;
  // The text is laid out by hand because the hash covers these exact bytes: another member order
  // or a blank would change it. The variable parts go through jsonString, so a quote in the
  // challenge cannot end its string.
  d.json = fmt::format(R"({{"type":{},"challenge":{},"origin":{},"crossOrigin":false}})", jsonString(type),
                       jsonString(challenge), jsonString(settings::kWebOrigin));
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(d.json.data()), d.json.size());
  d.hash = crypto::Sha256(bytes);
  return d;
}

std::string b64url(std::span<const uint8_t> data) { return core::Base64URLEncode(data); }
std::string b64url(std::string_view data) {
  return core::Base64URLEncode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

core::Result<core::Bytes> decodeField(std::string_view field, std::string_view text) {
  auto b = core::Base64Decode(text);
  if (!b) return core::Fail(core::Error::Wrap(fmt::format("decode {}", field), b.error()));
  return b;
}

core::Bytes unwrapAuthData(core::Bytes data) {
  // The top three bits of a CBOR head are the major type, and 2 is a byte string: 0x58 >> 5 is 2.
  if (data.empty() || (data[0] >> 5) != 2) return data;
  uint8_t info = data[0] & 0x1f;
  size_t head = 1;
  uint64_t n = info;
  // Below 24 the low bits are the length itself; 24 to 27 announce 1, 2, 4 or 8 big-endian length
  // bytes. For 0x58 0xa4, info is 24, extra is 1, n becomes 164 and head 2, so the head is removed
  // only from 166 bytes in all.
  if (info >= 24 && info <= 27) {
    size_t extra = size_t{1} << (info - 24);
    if (data.size() < 1 + extra) return data;
    n = 0;
    for (size_t i = 0; i < extra; ++i) n = n << 8 | data[1 + i];
    head += extra;
  } else if (info > 27) {
    return data;  // indefinite length or reserved: not the tools' shape
  }
  // Raw data may happen to start with a byte that looks like a head; the exact length match tells
  // the two apart. head is at most data.size() here, so the subtraction cannot wrap.
  if (n != data.size() - head) return data;
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
  return data;
}

core::Result<std::string> credentialJSON(std::span<const uint8_t> credential_id,
                                         const std::map<std::string, std::string>& response) {
  core::Json resp = core::Json::object();
  for (const auto& [name, value] : response) resp[name] = value;
  std::string id = b64url(credential_id);
  core::Json j = core::Json::object();
  j["clientExtensionResults"] = core::Json::object();
  j["id"] = id;
  j["rawId"] = id;
  j["response"] = std::move(resp);
  j["type"] = "public-key";
  return core::DumpJson(j);
}

namespace {

// The host of "https://host[:port][/...]", lower-cased; brackets of an IPv6
// literal kept.
std::string originHost(std::string_view origin) {
  if (auto p = origin.find("://"); p != std::string_view::npos) origin.remove_prefix(p + 3);
  // The path is cut before the search for '@', so an '@' in the path is not taken for the end of
  // user information.
  origin = origin.substr(0, origin.find_first_of("/?#"));
  if (auto at = origin.rfind('@'); at != std::string_view::npos) origin.remove_prefix(at + 1);
  // Without a closing bracket, npos + 1 wraps to 0 and the host comes out empty, which
  // checkRelyingParty refuses.
  if (origin.starts_with('[')) return core::AsciiLower(origin.substr(0, origin.find(']') + 1));
  return core::AsciiLower(origin.substr(0, origin.find(':')));
}

bool isPublicSuffix(const std::string& domain) {
  // Loaded once: the distribution's list file, else the library's own copy.
  static const psl_ctx_t* const psl = [] {
    const psl_ctx_t* p = psl_latest(nullptr);
    return p != nullptr ? p : psl_builtin();
  }();
  // Without any list, only the exact host is accepted.
  return psl == nullptr || psl_is_public_suffix(psl, domain.c_str()) != 0;
}

}  // namespace

core::Result<std::string> checkRelyingParty(std::string_view rp_id, std::string_view origin) {
  std::string host = originHost(origin);
  auto refuse = [&] {
    return core::Fail(core::Errorf("passkey relying party {} does not belong to {}", core::Quote(rp_id),
                                   host.empty() ? std::string(origin) : host));
  };
  // This looks at the id before trimming, so a line break at either end is refused and not
  // dropped. The unsigned cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as
  // below 0x20.
  const bool control = std::any_of(rp_id.begin(), rp_id.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
  if (control) return refuse();
  // Blanks around the id are dropped before the check, and the tools get
  // the id without them: what was checked is what the key signs for.
  const std::string_view id = core::TrimSpace(rp_id);
  const std::string rp = core::AsciiLower(id);
  if (rp.empty() || host.empty()) return refuse();
  // An exact match comes before the other tests, so a host that is an IP address or a single label
  // can still name itself.
  if (rp == host) return std::string(id);
  bool ip_host = host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string::npos;
  // The added dot makes the match end at a label. For the host login.example.com, "example.com"
  // passes, "ample.com" fails the suffix test and "com" is refused as a public suffix. An IP
  // address has no parent domain, so "0.0.1" must not match 127.0.0.1.
  if (ip_host || !host.ends_with("." + rp) || isPublicSuffix(rp)) return refuse();
  return std::string(id);
}

}  // namespace veltra::passkey

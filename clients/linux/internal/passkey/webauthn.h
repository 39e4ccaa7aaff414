// What a browser would send back to a WebAuthn service: the client data and
// the credential object, written without a browser from the tools' results.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "core/error.h"

namespace veltra::passkey {

inline constexpr std::string_view kGet = "webauthn.get";
inline constexpr std::string_view kCreate = "webauthn.create";

struct ClientData {
  std::string json;                // the exact bytes the service hashes
  std::array<uint8_t, 32> hash{};  // SHA-256 over `json`
};

// {"type":…,"challenge":…,"origin":…,"crossOrigin":false} with no white
// space, the challenge exactly as the service sent it and the build's web
// origin.
ClientData clientData(std::string_view type, std::string_view challenge);

// A JSON string in the HTML-safe form (<, > and & as \u003c, \u003e,
// \u0026; U+2028 and U+2029 escaped too).
std::string jsonString(std::string_view s);

std::string b64url(std::span<const uint8_t> data);
std::string b64url(std::string_view data);

// A tool's output line in standard base64; the error is
// "decode <field>: <cause>".
core::Result<core::Bytes> decodeField(std::string_view field, std::string_view text);

// The tools print authenticator data as a CBOR byte string; the service
// wants the raw bytes. One byte-string head is removed when the length it
// gives is exactly what follows it; anything else is returned unchanged.
core::Bytes unwrapAuthData(core::Bytes data);

// {"clientExtensionResults":{},"id":…,"rawId":…,"response":{…},
// "type":"public-key"}: members sorted by name, the response members
// (already base64url texts) sorted too.
core::Result<std::string> credentialJSON(std::span<const uint8_t> credential_id,
                                         const std::map<std::string, std::string>& response);

// The relying party the service names must be this build's web origin's
// host or a registrable domain suffix of it, so that a service cannot have
// the key sign for another site. `origin` is an https origin. Returns the
// id to hand the tools: the one checked, without surrounding blanks. An id
// with a control character is refused: it is a line of the tools' input,
// and a line break in it would move every later line.
core::Result<std::string> checkRelyingParty(std::string_view rp_id, std::string_view origin);

}  // namespace veltra::passkey

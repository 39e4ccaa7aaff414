// The service's WebAuthn option objects, read into the few values that the
// FIDO2 tools need. Both kinds may come wrapped as {"publicKey": {...}} or
// bare. Malformed optional members never fail a parse: they leave the
// default in place; only a missing challenge or user does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"

namespace veltra::passkey {

// COSE algorithm identifiers the tools can make keys for.
inline constexpr int64_t kES256 = -7;
inline constexpr int64_t kRS256 = -257;
inline constexpr int64_t kEdDSA = -8;

// The tools are never given less time than this: a user has to find the key,
// maybe type its PIN, and touch it.
inline constexpr std::chrono::nanoseconds kMinTimeout = std::chrono::seconds(90);

struct Options {
  std::string rpID;                           // relying party; default the service's web domain
  std::string challenge;                      // base64url text exactly as received, never decoded
  std::vector<core::Bytes> allowCredentials;  // assertion: accepted credential ids, server order
  std::string userVerification = "preferred";
  std::string attestation = "none";  // registration
  core::Bytes userID;                // registration: the user handle, decoded
  std::string userName;              // registration
  int64_t algorithm = kES256;        // registration
  std::chrono::nanoseconds timeout = kMinTimeout;
};

core::Result<Options> parseAssertionOptions(std::string_view json);
core::Result<Options> parseCreationOptions(std::string_view json);

// Trims white space, drops trailing '=' and decodes base64url without
// padding; the decoder's error is returned as it is.
core::Result<core::Bytes> fromB64URL(std::string_view text);

}  // namespace veltra::passkey

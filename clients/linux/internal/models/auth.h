// Sign-in, second factor, tokens, error bodies and password recovery.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace veltra::models {

// Members the answer lacks keep these defaults, so an empty token means that none was given.
struct LoginResponse {
  std::string AccessToken;
  std::string RefreshToken;
  bool Requires2FA = false;
  // Travels under the same key, temp_token, as the one in Login2FARequest.
  std::string TempToken;
  // Method names as sent, such as "totp" and "webauthn".
  std::vector<std::string> MFAMethods;

  // TOTP is offered when the server names no method at all, or names "totp".
  bool HasTOTP() const;
  // True only when the server names "webauthn"; unlike TOTP, an empty list does not count.
  bool HasWebAuthn() const;

  // The order of MFAMethods matters: the same two names swround compare unequal.
  bool operator==(const LoginResponse&) const = default;
};

// Ties the code to a sign-in through the temporary token.
struct Login2FARequest {
  std::string TempToken;
  std::string Code;

  bool operator==(const Login2FARequest&) const = default;
};

// Both tokens are always written, even when empty.
struct TokenPair {
  std::string AccessToken;
  std::string RefreshToken;

  bool operator==(const TokenPair&) const = default;
};

// Carries the code alone, without the temporary token of Login2FARequest.
struct TOTPCodeRequest {
  std::string Code;

  bool operator==(const TOTPCodeRequest&) const = default;
};

// The secret and the URI are separate texts; neither is derived from or checked against the other.
struct TOTPSetupResponse {
  std::string Secret;
  std::string URI;

  bool operator==(const TOTPSetupResponse&) const = default;
};

// The body of an error answer.
struct APIError {
  std::string Error;
  bool Requires2FA = false;             // omitted when false
  std::vector<std::string> MFAMethods;  // omitted when empty

  bool operator==(const APIError&) const = default;
};

// Answer of the recovery start.
struct RecoveryEnvelope {
  // This and the other key members hold the text found in the JSON, with no decoding into bytes.
  std::string RecoveryDHPriv;
  std::string RecoveryMLKEMPriv;
  std::string RecoverySentKey;
  std::string DHPub;
  std::string MLKEMPub;
  std::string KeyId;
  std::string RecoveryToken;
  std::string RecoveryEphPub;

  bool operator==(const RecoveryEnvelope&) const = default;
};

// Apart from RecoveryProof, each member is sent even when empty, so the caller has to fill them
// all first.
struct RecoveryCompleteRequest {
  std::string Email;
  std::string RecoveryToken;
  std::string NewPassword;  // the login hash of the new password
  std::string KeyId;
  std::string DHPub;
  std::string DHPriv;
  std::string MLKEMPub;
  std::string MLKEMPriv;
  std::string SentKey;
  std::string RecoveryDHPriv;
  std::string RecoveryMLKEMPriv;
  std::string RecoverySentKey;
  std::string RecoveryProof;  // omitted when empty

  bool operator==(const RecoveryCompleteRequest&) const = default;
};

struct RecoveryCompleteResponse {
  std::string Status;
  // Also stays false when the answer does not mention it.
  bool SessionsRevoked = false;

  bool operator==(const RecoveryCompleteResponse&) const = default;
};

// ToJson builds a new object. FromJson updates v in place and may leave it partly filled on error,
// so pass a fresh record unless old values should survive.
core::Json ToJson(const LoginResponse& v);
core::Status FromJson(const core::Json& j, LoginResponse& v);
core::Json ToJson(const Login2FARequest& v);
core::Status FromJson(const core::Json& j, Login2FARequest& v);
core::Json ToJson(const TokenPair& v);
core::Status FromJson(const core::Json& j, TokenPair& v);
core::Json ToJson(const TOTPCodeRequest& v);
core::Status FromJson(const core::Json& j, TOTPCodeRequest& v);
core::Json ToJson(const TOTPSetupResponse& v);
core::Status FromJson(const core::Json& j, TOTPSetupResponse& v);
core::Json ToJson(const APIError& v);
core::Status FromJson(const core::Json& j, APIError& v);
core::Json ToJson(const RecoveryEnvelope& v);
core::Status FromJson(const core::Json& j, RecoveryEnvelope& v);
core::Json ToJson(const RecoveryCompleteRequest& v);
core::Status FromJson(const core::Json& j, RecoveryCompleteRequest& v);
core::Json ToJson(const RecoveryCompleteResponse& v);
core::Status FromJson(const core::Json& j, RecoveryCompleteResponse& v);

}  // namespace veltra::models

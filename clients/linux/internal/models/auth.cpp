/*
 * Translates the sign-in, second-factor, token, error and recovery records to and from JSON, and
 * answers which second factors a login response offers. Each record is described once by a
 * constant table, which its ToJson and FromJson pass to codec::Encode and codec::Decode. The
 * method questions work on the decoded MFAMethods list, so they are meaningful after FromJson has
 * succeeded. Key and token members are carried as plain text: nothing here decodes or checks their
 * content.
 */
#include "models/auth.h"

#include <algorithm>

#include "models/codec.h"

namespace veltra::models {
namespace {

using codec::Keep;
using codec::Omit;

// Every member is kept, so encoding a response without tokens still writes them as empty strings,
// and an empty method list as [].
const auto kLoginResponse = std::make_tuple(
    Keep("access_token", &LoginResponse::AccessToken), Keep("refresh_token", &LoginResponse::RefreshToken),
    Keep("requires_2fa", &LoginResponse::Requires2FA), Keep("temp_token", &LoginResponse::TempToken),
    Keep("mfa_methods", &LoginResponse::MFAMethods));

const auto kLogin2FA =
    std::make_tuple(Keep("temp_token", &Login2FARequest::TempToken), Keep("code", &Login2FARequest::Code));

const auto kTokenPair =
    std::make_tuple(Keep("access_token", &TokenPair::AccessToken), Keep("refresh_token", &TokenPair::RefreshToken));

const auto kTOTPCode = std::make_tuple(Keep("code", &TOTPCodeRequest::Code));

const auto kTOTPSetup =
    std::make_tuple(Keep("secret", &TOTPSetupResponse::Secret), Keep("uri", &TOTPSetupResponse::URI));

// With both omitted members empty the object holds the error text alone. On reading, a body
// without requires_2fa leaves the flag at its default of false.
const auto kAPIError = std::make_tuple(Keep("error", &APIError::Error), Omit("requires_2fa", &APIError::Requires2FA),
                                       Omit("mfa_methods", &APIError::MFAMethods));

// The three keys recovery_dh_priv, recovery_mlkem_priv and recovery_sent_key occur in
// kRecoveryComplete too, so a key renamed here has a counterpart to consider there.
const auto kEnvelope =
    std::make_tuple(Keep("recovery_dh_priv", &RecoveryEnvelope::RecoveryDHPriv),
                    Keep("recovery_mlkem_priv", &RecoveryEnvelope::RecoveryMLKEMPriv),
                    Keep("recovery_sent_key", &RecoveryEnvelope::RecoverySentKey),
                    Keep("dh_pub", &RecoveryEnvelope::DHPub), Keep("mlkem_pub", &RecoveryEnvelope::MLKEMPub),
                    Keep("key_id", &RecoveryEnvelope::KeyId), Keep("recovery_token", &RecoveryEnvelope::RecoveryToken),
                    Keep("recovery_eph_pub", &RecoveryEnvelope::RecoveryEphPub));

// Only the proof may be missing from the request. Any other member the caller leaves unset is sent
// as an empty string and not reported.
const auto kRecoveryComplete = std::make_tuple(
    Keep("email", &RecoveryCompleteRequest::Email), Keep("recovery_token", &RecoveryCompleteRequest::RecoveryToken),
    Keep("new_password", &RecoveryCompleteRequest::NewPassword), Keep("key_id", &RecoveryCompleteRequest::KeyId),
    Keep("dh_pub", &RecoveryCompleteRequest::DHPub), Keep("dh_priv", &RecoveryCompleteRequest::DHPriv),
    Keep("mlkem_pub", &RecoveryCompleteRequest::MLKEMPub), Keep("mlkem_priv", &RecoveryCompleteRequest::MLKEMPriv),
    Keep("sent_key", &RecoveryCompleteRequest::SentKey),
    Keep("recovery_dh_priv", &RecoveryCompleteRequest::RecoveryDHPriv),
    Keep("recovery_mlkem_priv", &RecoveryCompleteRequest::RecoveryMLKEMPriv),
    Keep("recovery_sent_key", &RecoveryCompleteRequest::RecoverySentKey),
    Omit("recovery_proof", &RecoveryCompleteRequest::RecoveryProof));

const auto kRecoveryCompleteResponse =
    std::make_tuple(Keep("status", &RecoveryCompleteResponse::Status),
                    Keep("sessions_revoked", &RecoveryCompleteResponse::SessionsRevoked));

// Compares whole strings with case: "TOTP" does not match "totp".
bool Names(const std::vector<std::string>& methods, std::string_view m) {
  return std::find(methods.begin(), methods.end(), m) != methods.end();
}

}  // namespace

// An empty list gives TOTP yes and WebAuthn no; a list of "webauthn" alone gives the reverse.
// Since a missing mfa_methods leaves a fresh record's list empty, it counts as offering TOTP.
bool LoginResponse::HasTOTP() const { return MFAMethods.empty() || Names(MFAMethods, "totp"); }
bool LoginResponse::HasWebAuthn() const { return Names(MFAMethods, "webauthn"); }

core::Json ToJson(const LoginResponse& v) { return codec::Encode(v, kLoginResponse); }
// Success does not mean that tokens arrived: missing members are no error, so the caller has to
// look at the values.
core::Status FromJson(const core::Json& j, LoginResponse& v) {
  return codec::Decode(j, v, kLoginResponse, "LoginResponse");
}
core::Json ToJson(const Login2FARequest& v) { return codec::Encode(v, kLogin2FA); }
core::Status FromJson(const core::Json& j, Login2FARequest& v) {
  return codec::Decode(j, v, kLogin2FA, "Login2FARequest");
}
core::Json ToJson(const TokenPair& v) { return codec::Encode(v, kTokenPair); }
// Decoding into a pair already in use keeps the old refresh token if the JSON carries only a new
// access token.
core::Status FromJson(const core::Json& j, TokenPair& v) { return codec::Decode(j, v, kTokenPair, "TokenPair"); }
core::Json ToJson(const TOTPCodeRequest& v) { return codec::Encode(v, kTOTPCode); }
core::Status FromJson(const core::Json& j, TOTPCodeRequest& v) {
  return codec::Decode(j, v, kTOTPCode, "TOTPCodeRequest");
}
core::Json ToJson(const TOTPSetupResponse& v) { return codec::Encode(v, kTOTPSetup); }
core::Status FromJson(const core::Json& j, TOTPSetupResponse& v) {
  return codec::Decode(j, v, kTOTPSetup, "TOTPSetupResponse");
}
core::Json ToJson(const APIError& v) { return codec::Encode(v, kAPIError); }
// Unknown members of an error body are ignored, but a body that is, say, an array or a bare string
// fails to decode.
core::Status FromJson(const core::Json& j, APIError& v) { return codec::Decode(j, v, kAPIError, "APIError"); }
core::Json ToJson(const RecoveryEnvelope& v) { return codec::Encode(v, kEnvelope); }
core::Status FromJson(const core::Json& j, RecoveryEnvelope& v) {
  return codec::Decode(j, v, kEnvelope, "RecoveryEnvelope");
}
core::Json ToJson(const RecoveryCompleteRequest& v) { return codec::Encode(v, kRecoveryComplete); }
// On failure the members before the faulty one in the table have already been written to the
// record.
core::Status FromJson(const core::Json& j, RecoveryCompleteRequest& v) {
  return codec::Decode(j, v, kRecoveryComplete, "RecoveryCompleteRequest");
}
core::Json ToJson(const RecoveryCompleteResponse& v) { return codec::Encode(v, kRecoveryCompleteResponse); }
core::Status FromJson(const core::Json& j, RecoveryCompleteResponse& v) {
  return codec::Decode(j, v, kRecoveryCompleteResponse, "RecoveryCompleteResponse");
}

}  // namespace veltra::models

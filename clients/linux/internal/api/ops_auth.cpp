// Sign-in, registration, sign-out, passkey sign-in and password recovery.
#include "api/client.h"
#include "api/wire.h"
#include "crypto/login_hash.h"

namespace veltra::api {

// Turns credentials, codes and passkey assertions into stored tokens. Login and Register normalise
// the email, hash the password with it, send both through Do and decode the answer; the password
// itself is not put into a body. Login can stop halfway and hand back an answer that asks for a
// second step, which Login2FA completes with a temporary token and a code. Each way of signing in
// ends in SaveSignIn, while Logout clears the stored tokens.
core::Result<std::string> Client::LoginHash(std::string_view password, std::string_view email) const {
  // A hash function set on the client takes the place of the built-in one and gets the same
  // arguments, password first.
  if (login_hash_) return login_hash_(password, email);
  return crypto::ComputeLoginHash(password, email);
}

// A sign-in that succeeded but carries no usable tokens is refused: saving
// it would leave a token file that signs nothing in.
core::Status Client::SaveSignIn(const models::TokenPair& tokens) {
  // One missing token is enough to refuse. The save is not reached then, so this call leaves the
  // stored tokens as they were.
  if (tokens.AccessToken.empty() || tokens.RefreshToken.empty()) {
    return core::Fail("sign-in answer carries no tokens");
  }
  return tokens_.save(tokens);
}

namespace {

// Takes the hash as a Result so callers can pass LoginHash's outcome straight in; a failed hash
// comes back as the error and no request is made.
core::Result<std::string> CredentialsBody(std::string_view email, const core::Result<std::string>& hash) {
  if (!hash) return std::unexpected(hash.error());
  core::Json body = core::Json::object();
  body["email"] = std::string(email);
  body["login_hash"] = *hash;
  return core::DumpJson(body);
}

}  // namespace

// An empty optional means signed in and saved; a filled one holds the answer that asks for the
// second step, and nothing has been saved yet.
core::Result<std::optional<models::LoginResponse>> Client::Login(std::string_view email, std::string_view password) {
  const std::string normalised = NormaliseEmail(email);
  // The hash takes the email as input, so it must get the same normalised spelling that is sent;
  // Register does the same, or the two hashes could differ.
  auto body = CredentialsBody(normalised, LoginHash(password, normalised));
  if (!body) return std::unexpected(std::move(body).error());
  auto r = DecodeBody<models::LoginResponse>(Do({}, "POST", "/api/v1/auth/login", std::move(*body), false));
  if (!r) return std::unexpected(std::move(r).error());
  // Must come before SaveSignIn, which would turn an answer without tokens into an error although
  // the sign-in can still go on.
  if (r->Requires2FA) return std::optional<models::LoginResponse>(std::move(*r));
  if (auto st = SaveSignIn({r->AccessToken, r->RefreshToken}); !st) return std::unexpected(std::move(st).error());
  return std::optional<models::LoginResponse>();
}

core::Status Client::Login2FA(std::string_view temp_token, std::string_view code) {
  const models::Login2FARequest req{std::string(temp_token), std::string(code)};
  auto r = DecodeBody<models::LoginResponse>(Do({}, "POST", "/api/v1/auth/login/2fa", models::Dump(req), false));
  if (!r) return std::unexpected(std::move(r).error());
  return SaveSignIn({r->AccessToken, r->RefreshToken});
}

core::Status Client::Register(std::string_view email, std::string_view password) {
  const std::string normalised = NormaliseEmail(email);
  auto body = CredentialsBody(normalised, LoginHash(password, normalised));
  if (!body) return std::unexpected(std::move(body).error());
  auto r = DecodeBody<models::TokenPair>(Do({}, "POST", "/api/v1/auth/register", std::move(*body), false));
  if (!r) return std::unexpected(std::move(r).error());
  // Registering also signs in, since the answer is itself a token pair.
  return SaveSignIn(*r);
}

core::Status Client::Logout() {
  auto r = Do({}, "POST", "/api/v1/auth/logout", std::string("{}"), true);
  // Runs whether or not the server answered, so a failed logout still returns its error but leaves
  // no stored sign-in behind.
  tokens_.clear();
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

core::Result<std::string> Client::WebAuthnBegin(std::string_view temp_token) {
  core::Json body = core::Json::object();
  body["temp_token"] = std::string(temp_token);
  return RawJsonBody(Do({}, "POST", "/api/v1/auth/webauthn/begin", core::DumpJson(body), false));
}

core::Status Client::WebAuthnFinish(std::string_view temp_token, std::string_view assertion_json) {
  // Checked before splicing, as the text becomes part of the body unchanged; a bad assertion sends
  // no request.
  if (auto st = ValidateRawJson(assertion_json, "assertion"); !st) return st;
  auto r =
      DecodeBody<models::TokenPair>(Do({}, "POST", "/api/v1/auth/webauthn/finish",
                                       SpliceRawJson("assertion", assertion_json, "temp_token", temp_token), false));
  if (!r) return std::unexpected(std::move(r).error());
  return SaveSignIn(*r);
}

core::Result<models::RecoveryEnvelope> Client::RecoveryStart(std::string_view email) {
  core::Json body = core::Json::object();
  // Normalised as in Login, so the account is looked up under the same spelling.
  body["email"] = NormaliseEmail(email);
  return DecodeBody<models::RecoveryEnvelope>(
      Do({}, "POST", "/api/v1/auth/recovery/start", core::DumpJson(body), false));
}

}  // namespace veltra::api

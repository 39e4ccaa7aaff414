// The account's mail keys and the password reset that re-wraps them.
#include "api/client.h"
#include "api/wire.h"
#include "crypto/mailkeys.h"

namespace veltra::api {

// Sends mail keys and recovery data to the server and fetches the sealed keys back. The first
// three methods each make one request and pass its error on. RecoveryComplete ends a password
// reset by joining the envelope from RecoveryStart with the keys in a crypto::Recovered. The key
// material arrives ready-made from the caller; only the new login hash is computed here.
core::Status Client::InitializeMailKeys(const crypto::MailKeys& keys) {
  auto r = Do({}, "POST", "/api/v1/account/keys/initialize", core::DumpJson(crypto::ToJson(keys)), true);
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

core::Result<crypto::Sealed> Client::SealedMailKeys() {
  return DecodeBody<crypto::Sealed>(Do({}, "GET", "/api/v1/account/keys/sealed", std::nullopt, true));
}

core::Status Client::RegenerateRecovery(const crypto::RegeneratedRecovery& rec) {
  auto r = Do({}, "POST", "/api/v1/account/recovery/regenerate", core::DumpJson(crypto::ToJson(rec)), true);
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

core::Result<models::RecoveryCompleteResponse> Client::RecoveryComplete(std::string_view email,
                                                                        std::string_view new_password,
                                                                        const models::RecoveryEnvelope& env,
                                                                        const crypto::Recovered& rec) {
  const std::string normalised = NormaliseEmail(email);
  // Uses the normalised email that is also sent, as Login does, so that the new hash matches the
  // one computed at the next sign-in.
  auto hash = LoginHash(new_password, normalised);
  if (!hash) return std::unexpected(std::move(hash).error());
  // NewPassword carries the login hash, not the password. The token, key id and public keys are
  // passed on from the envelope unchanged, while the private keys, the sent key, their recovery
  // copies and the proof come from rec. Both must belong to the same recovery, which is not
  // checked here.
  const models::RecoveryCompleteRequest req{
      .Email = normalised,
      .RecoveryToken = env.RecoveryToken,
      .NewPassword = std::move(*hash),
      .KeyId = env.KeyId,
      .DHPub = env.DHPub,
      .DHPriv = rec.DHPriv,
      .MLKEMPub = env.MLKEMPub,
      .MLKEMPriv = rec.MLKEMPriv,
      .SentKey = rec.SentKey,
      .RecoveryDHPriv = rec.RecoveryDHPriv,
      .RecoveryMLKEMPriv = rec.RecoveryMLKEMPriv,
      .RecoverySentKey = rec.RecoverySentKey,
      .RecoveryProof = rec.Proof,
  };
  // Returns the decoded answer without saving any tokens, so a reset does not sign the client in.
  return DecodeBody<models::RecoveryCompleteResponse>(
      Do({}, "POST", "/api/v1/auth/recovery/complete", models::Dump(req), false));
}

}  // namespace veltra::api

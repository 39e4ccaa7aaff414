// The two WebAuthn ceremonies on the tools: an assertion for sign-in and a
// credential for a new passkey.
#include "core/encoding.h"
#include "passkey/attestation.h"
#include "passkey/passkey.h"
#include "passkey/tools.h"
#include "passkey/webauthn.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {
namespace {

// The tools' input uses this encoding, while the JSON answers go through b64url.
std::string b64(std::span<const uint8_t> b) { return core::Base64Encode(b); }

// One attempt with one credential on one device. The options must precede the device path.
// force_uv requests user verification even where the service did not require it.
core::Result<std::string> runAssert(const Deadline& deadline, const Options& o, const std::string& device,
                                    const std::string& input, bool force_uv) {
  std::vector<std::string> args{"-G"};
  if (force_uv || o.userVerification == "required") args.emplace_back("-v");
  args.push_back(device);
  return runWithPINRetry(deadline, "fido2-assert", args, input);
}

// Every device, and on each every allowed credential, until one signs.
// Only "not on this key" moves on; any other failure ends the sweep.
core::Result<std::string> assertSweep(const Deadline& deadline, const Options& o, const std::vector<Device>& devices,
                                      const ClientData& cd, bool force_uv) {
  for (const Device& dev : devices) {
    for (const core::Bytes& cred : o.allowCredentials) {
      // fido2-assert reads these by position, one per line: client data hash, relying party id,
      // credential id.
      std::string input = joinLines({b64(cd.hash), o.rpID, b64(cred)});
      auto out = runAssert(deadline, o, dev.Path, input, force_uv);
      if (!out) {
        // Moving on after other failures, such as a timeout, would hide the real cause behind "not
        // on this key" and could prompt the user again.
        if (out.error().Is(kErrNotOnKey)) continue;
        return core::Fail(out.error());
      }
      auto lines = nonEmptyLines(*out);
      // The output echoes the hash and the relying party id first, so the data used below sits at
      // indexes 2 and 3.
      if (lines.size() < 4)
        return core::Fail(core::Errorf("fido2-assert returned {} lines, expected at least 4", lines.size()));
      auto auth_data = decodeField("authenticator data", lines[2]);
      if (!auth_data) return core::Fail(auth_data.error());
      auto sig = decodeField("assertion signature", lines[3]);
      if (!sig) return core::Fail(sig.error());
      // cd.json has to be the very text whose hash was signed; serialising it anew could break the
      // signature check at the service.
      return credentialJSON(cred, {{"authenticatorData", b64url(unwrapAuthData(std::move(*auth_data)))},
                                   {"clientDataJSON", b64url(cd.json)},
                                   {"signature", b64url(*sig)}});
    }
  }
  // Also reached when there was nothing to try, and it is what makes assertWith start its second
  // sweep.
  return core::Fail(kErrNotOnKey);
}

// RS256 and EdDSA are matched by number; any other value selects es256.
std::string algorithmName(int64_t alg) {
  if (alg == kRS256) return "rs256";
  if (alg == kEdDSA) return "eddsa";
  return "es256";
}

// A service that asked for no attestation gets none, whatever the key signed.
std::string attestationFormat(const Options& o, const std::string& reported) {
  // With "none" the statement becomes an empty map, and the signature and certificate are left out
  // of the object.
  return o.attestation.empty() || o.attestation == "none" ? "none" : reported;
}

// The options with the relying party the tools are to get: the id as it
// was checked, or the refusal.
core::Result<Options> checked(const Options& o) {
  // The check is made against the built-in web origin, and both ceremonies do it before looking
  // for devices, so a refused id does not reach a key.
  auto rp = checkRelyingParty(o.rpID, settings::kWebOrigin);
  if (!rp) return core::Fail(rp.error());
  Options out = o;
  out.rpID = std::move(*rp);
  return out;
}

}  // namespace

core::Result<std::string> assertWith(const Options& options) {
  // The sweep needs credential ids to ask for, so an empty list is refused before any other work.
  if (options.allowCredentials.empty()) return core::Fail(kErrNotSecurityKey);
  auto checked_options = checked(options);
  if (!checked_options) return core::Fail(checked_options.error());
  const Options& o = *checked_options;
  ClientData cd = clientData(kGet, o.challenge);
  auto devices = Devices();
  if (!devices) return core::Fail(devices.error());
  // Started after the devices are listed and shared by both sweeps, so the second gets only the
  // time that is left.
  Deadline deadline = deadlineAfter(o.timeout);
  // The first sweep verifies the user only if the service requires it, which spares the others a
  // PIN prompt.
  auto first = assertSweep(deadline, o, *devices, cd, false);
  // A key may keep its credentials hidden until the user is verified.
  if (!first && first.error().Is(kErrNotOnKey)) return assertSweep(deadline, o, *devices, cd, true);
  return first;
}

// Creates the credential on the first device listed, without a sweep, and wraps the tool's output
// into the JSON answer.
core::Result<std::string> registerWith(const Options& options) {
  auto checked_options = checked(options);
  if (!checked_options) return core::Fail(checked_options.error());
  const Options& o = *checked_options;
  ClientData cd = clientData(kCreate, o.challenge);
  auto devices = Devices();
  if (!devices) return core::Fail(devices.error());
  Deadline deadline = deadlineAfter(o.timeout);

  // Again read by position: hash, relying party id, user name, user id. Swapping lines would
  // register wrong data instead of failing clearly.
  std::string input = joinLines({b64(cd.hash), o.rpID, o.userName, b64(o.userID)});
  std::vector<std::string> args{"-M"};
  if (o.userVerification == "required") args.emplace_back("-v");
  // front() needs a non-empty list, so this relies on Devices() succeeding only when it found a
  // key.
  args.push_back(devices->front().Path);
  args.push_back(algorithmName(o.algorithm));
  auto out = runWithPINRetry(deadline, "fido2-cred", args, input);
  if (!out) return core::Fail(out.error());

  auto lines = nonEmptyLines(*out);
  // Indexes 2 to 5 are the format, authenticator data, credential id and signature; a certificate
  // may follow as a seventh line.
  if (lines.size() < 6)
    return core::Fail(core::Errorf("fido2-cred returned {} lines, expected at least 6", lines.size()));
  auto auth_data = decodeField("authenticator data", lines[3]);
  if (!auth_data) return core::Fail(auth_data.error());
  auto cred_id = decodeField("credential id", lines[4]);
  if (!cred_id) return core::Fail(cred_id.error());
  auto sig = decodeField("attestation signature", lines[5]);
  if (!sig) return core::Fail(sig.error());
  core::Bytes cert;
  // Without that line cert stays empty, which "packed" accepts by leaving out x5c and "fido-u2f"
  // rejects.
  if (lines.size() >= 7) {
    auto c = decodeField("attestation certificate", lines[6]);
    if (!c) return core::Fail(c.error());
    cert = std::move(*c);
  }
  // Unwrapped first because encodeAttestationObject adds a byte string head of its own.
  core::Bytes raw_auth_data = unwrapAuthData(std::move(*auth_data));
  auto object = encodeAttestationObject(attestationFormat(o, lines[2]), o.algorithm, raw_auth_data, *sig, cert);
  if (!object) return core::Fail(object.error());
  return credentialJSON(*cred_id, {{"attestationObject", b64url(*object)}, {"clientDataJSON", b64url(cd.json)}});
}

// Parsing failures return before any device is touched; the same holds for Register.
core::Result<std::string> Assert(std::string_view options_json) {
  auto o = parseAssertionOptions(options_json);
  if (!o) return core::Fail(o.error());
  return assertWith(*o);
}

core::Result<std::string> Register(std::string_view options_json) {
  auto o = parseCreationOptions(options_json);
  if (!o) return core::Fail(o.error());
  return registerWith(*o);
}

}  // namespace veltra::passkey

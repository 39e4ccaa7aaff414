// FIDO2 security keys as passkeys, through the libfido2 command-line tools
// (fido2-token, fido2-assert, fido2-cred): the second step of sign-in and
// the enrolment of a new passkey.
//
//   if (auto st = passkey::Available(); !st) show(passkey::ToolMissingError(st.error()));
//   auto options = client.WebAuthnBegin(temp_token);           // raw JSON
//   auto assertion = passkey::Assert(*options);                // with the terminal released
//   if (!assertion) show(passkey::Describe(assertion.error()));
//   else client.WebAuthnFinish(temp_token, *assertion);
//
// Assert and Register block until the tools finish or the options' time-out
// (at least 90 s) passes; the tools may ask for the key's PIN on the
// terminal and wait for a touch, so the caller hands them the terminal. No
// PIN passes through this program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::passkey {

inline const core::Sentinel kErrToolsMissing{"libfido2 tools not installed"};
inline const core::Sentinel kErrNoDevice{"no security key detected"};
inline const core::Sentinel kErrCancelled{"security key confirmation cancelled"};
inline const core::Sentinel kErrNotOnKey{"none of this account's passkeys are on the connected security key"};
inline const core::Sentinel kErrNotSecurityKey{"this passkey is not on a security key"};

inline constexpr std::string_view kInstallHint =
    "Install it with: apt install fido2-tools | dnf install fido2-tools | pacman -S libfido2";

// One connected authenticator as fido2-token lists it.
struct Device {
  std::string Path;         // the device node, before the first ':'
  std::string Description;  // the rest of the line, trimmed
};

// Nothing when fido2-token, fido2-assert and fido2-cred are all on the
// search path; else "libfido2 tools not installed: <tool> not found in
// PATH" (it is kErrToolsMissing) for the first one missing.
core::Status Available();

// The connected keys in the tool's order; kErrNoDevice when there is none.
core::Result<std::vector<Device>> Devices();

// The service's assertion options (JSON) in, the assertion credential JSON
// for WebAuthnFinish out. Every key is tried with every allowed credential;
// when none holds one, all are tried once more with user verification.
core::Result<std::string> Assert(std::string_view options_json);

// The service's creation options (JSON) in, the attestation credential JSON
// for PasskeyRegisterFinish out; the first connected key is used.
core::Result<std::string> Register(std::string_view options_json);

// The error to show the user: the package's own errors get a sentence that
// says what to do; any other error is returned unchanged.
core::Error Describe(const core::Error& err);

// "<err>.\n  <install hint>" (not wrapping `err`).
core::Error ToolMissingError(const core::Error& err);

// "Security key on <host name>", or "Security key".
std::string DefaultName();

}  // namespace veltra::passkey

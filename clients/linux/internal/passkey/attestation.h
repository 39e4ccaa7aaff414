// The attestation object of a registration, in canonical CBOR (RFC 8949):
// shortest heads, definite lengths, map keys shorter first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/encoding.h"
#include "core/error.h"

namespace veltra::passkey {

// Writers of one CBOR item (or an item's head) appended to `out`.
void cborHead(core::Bytes& out, uint8_t major, uint64_t n);
void cborInt(core::Bytes& out, int64_t v);
void cborText(core::Bytes& out, std::string_view s);
void cborBytes(core::Bytes& out, std::span<const uint8_t> b);
void cborMapHeader(core::Bytes& out, uint64_t pairs);
void cborArrayHeader(core::Bytes& out, uint64_t elements);

// {"fmt": format, "attStmt": statement, "authData": auth_data} for the
// formats "none", "packed" and "fido-u2f". `certificate` may be empty
// (required for fido-u2f).
core::Result<core::Bytes> encodeAttestationObject(std::string_view format, int64_t algorithm,
                                                  std::span<const uint8_t> auth_data,
                                                  std::span<const uint8_t> signature,
                                                  std::span<const uint8_t> certificate);

}  // namespace veltra::passkey

/*
 * Builds the attestation object of a new passkey as CBOR bytes. The small writers append to a
 * caller's buffer, and all of them put their type and length down through cborHead.
 * encodeAttestationObject first has statement() build the format-specific part in its own buffer,
 * then splices it into the outer map. Map headers state their number of pairs up front, so each
 * must match the entries written after it.
 */
#include "passkey/attestation.h"

#include "core/text.h"

namespace veltra::passkey {

// The major type fills the top three bits and the low five hold n or, from 24 up, a code for the
// 1, 2, 4 or 8 bytes that follow. With major 0, 10 is 0A and 500 is 19 01 F4.
void cborHead(core::Bytes& out, uint8_t major, uint64_t n) {
  auto lead = static_cast<uint8_t>(major << 5);
  auto big_endian = [&](uint8_t info, int bytes) {
    out.push_back(lead | info);
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  };
  if (n < 24) {
    out.push_back(lead | static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    big_endian(24, 1);
  } else if (n < 0x10000) {
    big_endian(25, 2);
  } else if (n <= 0xffffffff) {
    big_endian(26, 4);
  } else {
    big_endian(27, 8);
  }
}

void cborInt(core::Bytes& out, int64_t v) {
  // -1 - v never overflows for a negative v.
  if (v >= 0) {
    cborHead(out, 0, static_cast<uint64_t>(v));
  } else {
    // CBOR stores a negative v as -1 - v, so -7 is written as 6 under major type 1: the byte 26.
    cborHead(out, 1, static_cast<uint64_t>(-1 - v));
  }
}

void cborText(core::Bytes& out, std::string_view s) {
  cborHead(out, 3, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

void cborBytes(core::Bytes& out, std::span<const uint8_t> b) {
  cborHead(out, 2, b.size());
  out.insert(out.end(), b.begin(), b.end());
}

void cborMapHeader(core::Bytes& out, uint64_t pairs) { cborHead(out, 5, pairs); }
void cborArrayHeader(core::Bytes& out, uint64_t elements) { cborHead(out, 4, elements); }

namespace {

// Writes a key and its value, one pair in the enclosing map, with the certificate as the sole
// array element.
void certificateChain(core::Bytes& out, std::span<const uint8_t> certificate) {
  cborText(out, "x5c");
  cborArrayHeader(out, 1);
  cborBytes(out, certificate);
}

core::Status statement(core::Bytes& out, std::string_view format, int64_t algorithm, std::span<const uint8_t> signature,
                       std::span<const uint8_t> certificate) {
  if (format == "none") {
    cborMapHeader(out, 0);
  } else if (format == "packed") {
    // The count has to agree with the optional x5c pair below. The keys are equally long, so they
    // go in alphabetical order.
    cborMapHeader(out, certificate.empty() ? 2 : 3);
    cborText(out, "alg");
    cborInt(out, algorithm);
    cborText(out, "sig");
    cborBytes(out, signature);
    if (!certificate.empty()) certificateChain(out, certificate);
  } else if (format == "fido-u2f") {
    if (certificate.empty()) return core::Fail("fido-u2f attestation without a certificate");
    cborMapHeader(out, 2);
    cborText(out, "sig");
    cborBytes(out, signature);
    certificateChain(out, certificate);
  } else {
    return core::Fail(core::Errorf("unsupported attestation format {}; enrol this passkey from the Veltra web app",
                                   core::Quote(format)));
  }
  return {};
}

}  // namespace

core::Result<core::Bytes> encodeAttestationObject(std::string_view format, int64_t algorithm,
                                                  std::span<const uint8_t> auth_data,
                                                  std::span<const uint8_t> signature,
                                                  std::span<const uint8_t> certificate) {
  if (auth_data.empty()) return core::Fail("attestation is missing its authenticator data");
  core::Bytes stmt;
  if (auto st = statement(stmt, format, algorithm, signature, certificate); !st) return core::Fail(st.error());
  core::Bytes out;
  out.reserve(32 + stmt.size() + auth_data.size());
  cborMapHeader(out, 3);
  cborText(out, "fmt");
  cborText(out, format);
  cborText(out, "attStmt");
  // Already a complete CBOR item, so it is copied without a head; cborBytes would turn the map
  // into a byte string.
  out.insert(out.end(), stmt.begin(), stmt.end());
  cborText(out, "authData");
  cborBytes(out, auth_data);
  return out;
}

}  // namespace veltra::passkey

/*
 * Checks the parts of the passkey code that turn values into bytes or text and back, without
 * running a tool. Most expected values are written out in full, because a signature or a service
 * depends on the exact bytes and not just on their meaning. Attestation objects are checked in two
 * ways: against fixed hex, and by parsing them with libcbor, where Read loads the data and Diag
 * prints it, so that an error in the encoder is not repeated by the test. The tests share no state
 * and can run in any order.
 */
#include "core/encoding.h"

#include <cbor.h>

#include <gtest/gtest.h>

#include "core/text.h"
#include "crypto/primitives.h"
#include "passkey/attestation.h"
#include "passkey/options.h"
#include "passkey/webauthn.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {
namespace {

// The result is dereferenced without a check, so this is for hex constants that are known to be
// valid.
core::Bytes Hex(std::string_view h) { return *core::HexDecode(h); }
core::Bytes Fill(size_t n, uint8_t v) { return core::Bytes(n, v); }

// libcbor's reading of `data` in diagnostic notation; it must read every
// byte and find only definite lengths.
std::string Diag(const cbor_item_t* item) {
  // Calls itself for the items of arrays and maps. Map members are printed in the order they were
  // encoded, so comparing the text checks that order as well.
  std::string out;
  switch (cbor_typeof(item)) {
    case CBOR_TYPE_UINT:
      return std::to_string(cbor_get_int(item));
    case CBOR_TYPE_NEGINT:
      // CBOR stores a negative number v as -1 - v, and libcbor returns the stored number. For -8
      // it is 7, so one is added before the sign is put in front.
      return "-" + std::to_string(cbor_get_int(item) + 1);
    case CBOR_TYPE_BYTESTRING:
      if (!cbor_bytestring_is_definite(item)) return "indefinite bytes";
      return "h'" + core::HexEncode({cbor_bytestring_handle(item), cbor_bytestring_length(item)}) + "'";
    case CBOR_TYPE_STRING:
      if (!cbor_string_is_definite(item)) return "indefinite text";
      return "\"" + std::string(reinterpret_cast<const char*>(cbor_string_handle(item)), cbor_string_length(item)) +
             "\"";
    case CBOR_TYPE_ARRAY:
      out = "[";
      for (size_t i = 0; i < cbor_array_size(item); ++i) out += (i ? ", " : "") + Diag(cbor_array_handle(item)[i]);
      return out + "]";
    case CBOR_TYPE_MAP:
      if (!cbor_map_is_definite(item)) return "indefinite map";
      out = "{";
      for (size_t i = 0; i < cbor_map_size(item); ++i) {
        const cbor_pair& p = cbor_map_handle(item)[i];
        out += (i ? ", " : "") + Diag(p.key) + ": " + Diag(p.value);
      }
      return out + "}";
    default:
      // Types the encoder has no use for here, such as tags and floats, print as "?" and so fail
      // the comparison.
      return "?";
  }
}

std::string Read(const core::Bytes& data) {
  cbor_load_result res{};
  cbor_item_t* item = cbor_load(data.data(), data.size(), &res);
  // Errors come back as text instead of failing here, so the caller's comparison shows what was
  // read in place of the expected value.
  if (item == nullptr || res.error.code != CBOR_ERR_NONE) return "unreadable";
  std::string d = Diag(item);
  // This releases the item with everything inside it, so the text has to be made before.
  cbor_decref(&item);
  // cbor_load stops after the first complete item and does not complain about what follows, so the
  // count of bytes read has to be compared with the size.
  if (res.read != data.size()) return d + " with trailing bytes";
  return d;
}

TEST(Cbor, ShortestHeads) {
  // The lengths lie on both sides of each step in head size. Up to 23 the length sits in the first
  // byte, 0x40 + 23 = 0x57; from 24 on it follows in one, two, four or eight bytes.
  const std::pair<uint64_t, std::string_view> cases[] = {
      {0, "40"},
      {23, "57"},
      {24, "5818"},
      {255, "58ff"},
      {256, "590100"},
      {65535, "59ffff"},
      {65536, "5a00010000"},
      {4294967295, "5affffffff"},
      {4294967296, "5b0000000100000000"},
  };
  for (const auto& [n, want] : cases) {
    core::Bytes out;
    // 2 is the CBOR major type for byte strings, which makes 0x40 the base of the first byte.
    cborHead(out, 2, n);
    EXPECT_EQ(core::HexEncode(out), want) << n;
  }
  // Negative values are stored as -1 - v: -257 becomes 256, hence 39 01 00. INT64_MIN becomes 2^63
  // - 1, which fits, whereas negating it directly would overflow.
  const std::pair<int64_t, std::string_view> ints[] = {
      {0, "00"},
      {-1, "20"},
      {-7, "26"},
      {-8, "27"},
      {-257, "390100"},
      {1000, "1903e8"},
      {INT64_MIN, "3b7fffffffffffffff"},
  };
  for (const auto& [v, want] : ints) {
    core::Bytes out;
    cborInt(out, v);
    EXPECT_EQ(core::HexEncode(out), want) << v;
  }
}

TEST(Attestation, ExactBytes) {
  const core::Bytes auth = Fill(37, 0xAD);
  const core::Bytes sig = Fill(70, 0x51);

  // A signature is passed in but must not appear: with "none" the statement is an empty map.
  auto none = encodeAttestationObject("none", kES256, auth, sig, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(core::HexEncode(*none),
            "a363666d74646e6f6e656761747453746d74a068617574684461746158"
            "25" +
                core::HexEncode(auth));

  // Without a certificate the statement has two members, the algorithm and the signature, and no
  // "x5c" at all rather than an empty list.
  auto packed = encodeAttestationObject("packed", kES256, auth, sig, {});
  ASSERT_TRUE(packed);
  EXPECT_EQ(core::HexEncode(*packed), "a363666d74667061636b65646761747453746d74a263616c6726637369675846" +
                                          core::HexEncode(sig) +
                                          "68617574684461746158"
                                          "25" +
                                          core::HexEncode(auth));

  // A 700-byte certificate has a two-byte length.
  const core::Bytes cert = Fill(700, 0xCE);
  auto chained = encodeAttestationObject("packed", kRS256, auth, sig, cert);
  ASSERT_TRUE(chained);
  const std::string hex = core::HexEncode(*chained);
  EXPECT_TRUE(hex.starts_with("a363666d74667061636b65646761747453746d74a363616c67390100637369675846")) << hex;
  // Looks at the joint between signature and certificate: the "x5c" name, an array of one, then 59
  // 02bc, where 0x02bc is 700.
  EXPECT_NE(hex.find(core::HexEncode(sig) + "63783563815902bc" + core::HexEncode(cert) + "6861757468"),
            std::string::npos);
}

TEST(Attestation, ReadBackIndependently) {
  const core::Bytes auth = Hex("0102030405");
  const core::Bytes sig = Hex("aabb");
  const core::Bytes cert = Hex("c0ffee");
  struct Case {
    std::string fmt;
    int64_t alg;
    core::Bytes cert;
    std::string diag;
  };
  // "none" is given a certificate and drops it, and "fido-u2f" is given an algorithm and leaves it
  // out. Just "packed" carries the algorithm.
  const Case cases[] = {
      {"none", kES256, cert, R"({"fmt": "none", "attStmt": {}, "authData": h'0102030405'})"},
      {"packed", kEdDSA, {}, R"({"fmt": "packed", "attStmt": {"alg": -8, "sig": h'aabb'}, "authData": h'0102030405'})"},
      {"packed", kRS256, cert,
       R"({"fmt": "packed", "attStmt": {"alg": -257, "sig": h'aabb', "x5c": [h'c0ffee']}, "authData": h'0102030405'})"},
      {"fido-u2f", kES256, cert,
       R"({"fmt": "fido-u2f", "attStmt": {"sig": h'aabb', "x5c": [h'c0ffee']}, "authData": h'0102030405'})"},
  };
  for (const auto& c : cases) {
    auto obj = encodeAttestationObject(c.fmt, c.alg, auth, sig, c.cert);
    ASSERT_TRUE(obj) << c.fmt;
    EXPECT_EQ(Read(*obj), c.diag);
  }
  // Long members keep their definite lengths through every head size.
  auto big = encodeAttestationObject("packed", kES256, Fill(70000, 1), Fill(300, 2), Fill(20, 3));
  ASSERT_TRUE(big);
  // The three parts need different heads: 70000 bytes take a four-byte length, 300 a two-byte one,
  // and 20 fits in the first byte. One wrong length would make the rest unreadable or leave bytes
  // over.
  EXPECT_NE(Read(*big), "unreadable");
  EXPECT_EQ(Read(*big).find("trailing"), std::string::npos);
}

TEST(Attestation, Refused) {
  const core::Bytes auth = Fill(37, 1);
  // Missing authenticator data is refused even for "none", which still has to carry it. The last
  // format contains a quote and a line break, which must come out escaped so that the message
  // stays on one line.
  const std::tuple<std::string, core::Bytes, core::Bytes, std::string> cases[] = {
      {"none", {}, {}, "attestation is missing its authenticator data"},
      {"fido-u2f", auth, {}, "fido-u2f attestation without a certificate"},
      {"tpm", auth, {}, R"(unsupported attestation format "tpm"; enrol this passkey from the Veltra web app)"},
      {"a\"b\n", auth, {}, R"(unsupported attestation format "a\"b\n"; enrol this passkey from the Veltra web app)"},
  };
  for (const auto& [fmt, a, cert, text] : cases) {
    auto obj = encodeAttestationObject(fmt, kES256, a, Fill(4, 2), cert);
    ASSERT_FALSE(obj) << fmt;
    EXPECT_EQ(obj.error().Message(), text);
  }
}

TEST(ClientData, ExactTextAndHash) {
  auto d = clientData(kGet, "abc");
  // Member order and spacing are fixed, because the key signs over the hash of this text and the
  // service hashes the text it receives. Any difference between the two would make the signature
  // invalid.
  const std::string want = R"({"type":"webauthn.get","challenge":"abc","origin":")" +
                           std::string(settings::kWebOrigin) + R"(","crossOrigin":false})";
  EXPECT_EQ(d.json, want);
  EXPECT_EQ(d.hash, crypto::Sha256({reinterpret_cast<const uint8_t*>(want.data()), want.size()}));

  // Whatever the service sends as a challenge is carried, escaped the same way.
  auto odd = clientData(kCreate, "a\"<b>&\\\n\u2028");
  EXPECT_EQ(odd.json.substr(0, odd.json.find(",\"origin\"")),
            R"({"type":"webauthn.create","challenge":"a\"\u003cb\u003e\u0026\\\n\u2028")");
}

TEST(CredentialJSON, MembersInNameOrder) {
  const core::Bytes id = Hex("fbff01");
  // The members are given out of order on purpose. The id bytes fb ff 01 give "-_8B", which holds
  // both characters in which base64url differs from plain base64.
  auto j = credentialJSON(id, {{"signature", "c2ln"}, {"clientDataJSON", "Y2Q"}, {"authenticatorData", "YWQ"}});
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, R"({"clientExtensionResults":{},"id":"-_8B","rawId":"-_8B","response":)"
                R"({"authenticatorData":"YWQ","clientDataJSON":"Y2Q","signature":"c2ln"},"type":"public-key"})");
}

TEST(AuthData, OneByteStringHeadRemoved) {
  // 0x49 is itself the head of a 9-byte string. The raw data is longer than the 10 bytes this
  // would cover, so it must be taken as raw and left whole.
  const core::Bytes raw37 = Fill(37, 0x49);
  core::Bytes raw300 = Fill(300, 0x07);
  auto wrap = [](core::Bytes head, const core::Bytes& body) {
    head.insert(head.end(), body.begin(), body.end());
    return head;
  };
  // A head is removed just when its length covers exactly the rest of the data. 58 27 before 39
  // bytes goes, and the 58 25 inside stays; 58 25 before the same 39 bytes does not match and
  // stays too. A head without its length bytes, a string of indefinite length and empty data come
  // back as they were.
  const std::pair<core::Bytes, core::Bytes> cases[] = {
      {wrap(Hex("5825"), raw37), raw37},      // what the tools print for an assertion
      {wrap(Hex("59012c"), raw300), raw300},  // a credential with its public key
      {wrap(Hex("45"), Hex("0102030405")), Hex("0102030405")},
      {raw37, raw37},                                                           // already raw
      {wrap(Hex("5826"), raw37), wrap(Hex("5826"), raw37)},                     // length does not match: left alone
      {wrap(Hex("5827"), wrap(Hex("5825"), raw37)), wrap(Hex("5825"), raw37)},  // only one head
      {wrap(Hex("5825"), wrap(Hex("5825"), raw37)), wrap(Hex("5825"), wrap(Hex("5825"), raw37))},
      {Hex("59"), Hex("59")},
      {Hex("5f01ff"), Hex("5f01ff")},
      {{}, {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(unwrapAuthData(in), want) << core::HexEncode(in);
}

TEST(RelyingParty, OriginHostOrRegistrableSuffix) {
  struct Case {
    std::string_view rp, origin;
    const char* handed;  // the id the tools get; null when refused
  };
  // The id must be the origin's host or a parent domain of it that is not a public suffix. Letter
  // case and port do not matter for the match, and the id keeps its own case when handed on. An IP
  // address has to match whole, so "0.0.1" is refused. The entry with a zero byte gives its
  // length, 18 characters and the zero, because a view made from the plain literal would end
  // before it.
  const Case cases[] = {
      {"veltra-vpn.example", "https://veltra-vpn.example", "veltra-vpn.example"},
      {"VELTRA-VPN.example", "https://veltra-vpn.example:8443", "VELTRA-VPN.example"},
      {"veltra-vpn.example", "https://login.veltra-vpn.example", "veltra-vpn.example"},
      {"veltra.co.uk", "https://app.veltra.co.uk/x", "veltra.co.uk"},
      {"127.0.0.1", "https://127.0.0.1:8443", "127.0.0.1"},
      // Checked without the blanks, and handed on without them.
      {"  veltra-vpn.example ", "https://veltra-vpn.example", "veltra-vpn.example"},
      // A control character would break the tools' input into other lines.
      {"veltra-vpn.example\n", "https://veltra-vpn.example", nullptr},
      {"\tveltra-vpn.example", "https://veltra-vpn.example", nullptr},
      {"veltra-vpn.example\r", "https://veltra-vpn.example", nullptr},
      {std::string_view("veltra-vpn.example\0", 19), "https://veltra-vpn.example", nullptr},
      {"veltra-vpn.example\x7f", "https://veltra-vpn.example", nullptr},
      {"example", "https://veltra-vpn.example", nullptr},  // a public suffix
      {"co.uk", "https://app.veltra.co.uk", nullptr},
      {"vpn.example", "https://veltra-vpn.example", nullptr},
      {"evil.example", "https://veltra-vpn.example", nullptr},
      {"login.veltra-vpn.example", "https://veltra-vpn.example", nullptr},
      {"0.0.1", "https://127.0.0.1", nullptr},
      {"", "https://veltra-vpn.example", nullptr},
      {"   ", "https://veltra-vpn.example", nullptr},
  };
  for (const auto& c : cases) {
    auto id = checkRelyingParty(c.rp, c.origin);
    // This has to stop the test on a mismatch, since an accepted id is later compared with the
    // expected text, which is null for a refusal.
    ASSERT_EQ(id.has_value(), c.handed != nullptr) << core::Quote(c.rp) << " at " << c.origin;
    if (id) {
      EXPECT_EQ(*id, c.handed) << core::Quote(c.rp);
    }
  }
  auto st = checkRelyingParty("evil.example", "https://veltra-vpn.example");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(passkey relying party "evil.example" does not belong to veltra-vpn.example)");
}

TEST(DecodeField, NamesTheField) {
  // The padding is required: "AQI=" gives two bytes, while "AQI" is refused. The field's name goes
  // into the message so that a user can tell which line of a tool's output was bad.
  EXPECT_EQ(*decodeField("credential id", "AQI="), Hex("0102"));
  auto bad = decodeField("authenticator data", "AQI");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("decode authenticator data: illegal base64 data"))
      << bad.error().Message();
}

}  // namespace
}  // namespace veltra::passkey

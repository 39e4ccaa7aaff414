/*
 * Translates the requests and answers of single-server and multi-hop connections to and from JSON.
 * As with the other records, one constant table per type feeds both codec::Encode and
 * codec::Decode, so writing and reading cannot disagree on a key. The two connection kinds have
 * separate tables though they share many keys; a change to a shared key has to be made in each.
 */
#include "models/connect.h"

#include "models/codec.h"

namespace veltra::models {
namespace {

using codec::Keep;
using codec::Omit;

// The server and the location can both be left out, and no check here demands one of them. The
// psk_mode is always written, even when pq_pub is left out.
const auto kConnectRequest =
    std::make_tuple(Omit("server_id", &ConnectRequest::ServerID), Keep("public_key", &ConnectRequest::PublicKey),
                    Keep("device_name", &ConnectRequest::DeviceName), Keep("platform", &ConnectRequest::Platform),
                    Omit("location", &ConnectRequest::Location), Omit("obfuscation", &ConnectRequest::Obfuscation),
                    Omit("custom_dns", &ConnectRequest::CustomDNS), Keep("psk_mode", &ConnectRequest::PSKMode),
                    Omit("pq_pub", &ConnectRequest::PQPub));

// The exit country is always written while the exit server is optional, so a request can name a
// country alone. There is no key for an entry or relay country; those appear only in the answer.
const auto kMultiHopRequest =
    std::make_tuple(Keep("public_key", &MultiHopRequest::PublicKey), Keep("device_name", &MultiHopRequest::DeviceName),
                    Keep("platform", &MultiHopRequest::Platform), Keep("exit_country", &MultiHopRequest::ExitCountry),
                    Omit("exit_server_id", &MultiHopRequest::ExitServerID),
                    Omit("obfuscation", &MultiHopRequest::Obfuscation), Omit("custom_dns", &MultiHopRequest::CustomDNS),
                    Keep("psk_mode", &MultiHopRequest::PSKMode), Omit("pq_pub", &MultiHopRequest::PQPub));

// The preshared_key and psk_box are independent optional members: decoding accepts either, both or
// neither, so the choice between them is left to the code that uses the response.
const auto kConnectResponse = std::make_tuple(
    Keep("connection_id", &ConnectResponse::ConnectionID), Omit("server_id", &ConnectResponse::ServerID),
    Omit("city", &ConnectResponse::City), Omit("location", &ConnectResponse::Location),
    Keep("server_endpoint", &ConnectResponse::ServerEndpoint),
    Keep("server_public_key", &ConnectResponse::ServerPublicKey), Keep("tunnel_ip", &ConnectResponse::TunnelIP),
    Keep("dns", &ConnectResponse::DNS), Keep("pq_enabled", &ConnectResponse::PQEnabled),
    Omit("preshared_key", &ConnectResponse::PresharedKey), Omit("psk_box", &ConnectResponse::PSKBox),
    Omit("obfuscation_endpoint", &ConnectResponse::ObfuscationEndpoint),
    Omit("obfuscation_sni", &ConnectResponse::ObfuscationSNI));

// Shares the tunnel keys with kConnectResponse but has circuit_id, hops and the three countries in
// place of server_id, city and location.
const auto kMultiHopResponse = std::make_tuple(
    Keep("connection_id", &MultiHopResponse::ConnectionID), Keep("circuit_id", &MultiHopResponse::CircuitID),
    Keep("server_endpoint", &MultiHopResponse::ServerEndpoint),
    Keep("server_public_key", &MultiHopResponse::ServerPublicKey), Keep("tunnel_ip", &MultiHopResponse::TunnelIP),
    Keep("dns", &MultiHopResponse::DNS), Keep("pq_enabled", &MultiHopResponse::PQEnabled),
    Omit("preshared_key", &MultiHopResponse::PresharedKey), Omit("psk_box", &MultiHopResponse::PSKBox),
    Omit("obfuscation_endpoint", &MultiHopResponse::ObfuscationEndpoint),
    Omit("obfuscation_sni", &MultiHopResponse::ObfuscationSNI), Keep("hops", &MultiHopResponse::Hops),
    Keep("entry_country", &MultiHopResponse::EntryCountry), Keep("relay_country", &MultiHopResponse::RelayCountry),
    Keep("exit_country", &MultiHopResponse::ExitCountry));

}  // namespace

core::Json ToJson(const ConnectRequest& v) { return codec::Encode(v, kConnectRequest); }
// A null document succeeds and leaves the request as it was.
core::Status FromJson(const core::Json& j, ConnectRequest& v) {
  return codec::Decode(j, v, kConnectRequest, "ConnectRequest");
}
core::Json ToJson(const MultiHopRequest& v) { return codec::Encode(v, kMultiHopRequest); }
core::Status FromJson(const core::Json& j, MultiHopRequest& v) {
  return codec::Decode(j, v, kMultiHopRequest, "MultiHopRequest");
}
core::Json ToJson(const ConnectResponse& v) { return codec::Encode(v, kConnectResponse); }
// Reading stops at the first bad member: a tunnel_ip of the wrong type gives an error with the
// connection ID and server key already stored. Use the record only after success.
core::Status FromJson(const core::Json& j, ConnectResponse& v) {
  return codec::Decode(j, v, kConnectResponse, "ConnectResponse");
}
core::Json ToJson(const MultiHopResponse& v) { return codec::Encode(v, kMultiHopResponse); }
// A missing kept member is no error either, since keeping affects writing only; a caller that
// needs circuit_id has to test for it.
core::Status FromJson(const core::Json& j, MultiHopResponse& v) {
  return codec::Decode(j, v, kMultiHopResponse, "MultiHopResponse");
}

}  // namespace veltra::models

// The handshake's own failures through the transport, against a scripted
// server: each keeps OpenSSL's reason, and a host name is matched against
// the certificate's DNS names only.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/client_testing.h"
#include "api/tls_server_testing.h"

namespace veltra::api {
namespace {

using testutil::Conn;
using testutil::Hold;
using testutil::Read;
using testutil::ScriptedServer;
using testutil::Send;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

struct HandshakeCase {
  const char* name;
  Conn conn;
  std::string want;  // "ok", or the transport's error
};

// One GET to the test host's name, which does not resolve: the dial goes to
// the server through the cached-address fallback, while SNI, the name
// check and the pins see the name. The test CA and the test pins hold.
std::string GetByName(const Conn& conn) {
  ScriptedServer srv({conn});
  Transport t({.origin = fmt::format("https://{}:{}", testing::pki::kHost, srv.port()),
               .pins = testutil::Pins(),
               .ca_file = std::string(testing::pki::kCaFile)});
  t.SetFallback([](const std::string&) { return std::vector<std::string>{"127.0.0.1:1"}; });
  auto r = t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(30)});
  if (!r) return r.error().Message();
  return r->status == 200 ? "ok" : fmt::format("status {}", r->status);
}

TEST(TlsHandshake, FailureKeepsOpenSSLsReason) {
  const HandshakeCase cases[] = {
      {"a server that speaks TLS 1.2 only",
       {.steps = {Read(), Send(kOk)}, .version = TLS1_2_VERSION},
       "tls handshake: tlsv1 alert protocol version"},
      {"a plain HTTP port",
       {.steps = {Read(), Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"), Hold()}, .handshake = false},
       "tls handshake: wrong version number"},
      // OpenSSL's own reason here, "unexpected eof while reading", would
      // say nothing more. (The client's hello is read first: a close with
      // unread bytes would be a reset.)
      {"a server that closes in the handshake",
       {.steps = {Read(), testutil::Close()}, .handshake = false},
       "tls handshake: connection closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetByName(c.conn), c.want) << c.name;
}

// Both certificates carry the pinned key and come from the test CA: only
// the name check tells them apart.
TEST(TlsHandshake, NameNeverMatchesTheSubjectsCommonName) {
  const std::string key(testing::pki::kServerKey);
  const HandshakeCase cases[] = {
      {"the name among the DNS names", {.steps = {Read(), Send(kOk)}}, "ok"},
      {"the name only as the subject's common name",
       {.steps = {Read(), Send(kOk)}, .cert = std::string(testing::pki::kCnOnlyCert), .key = key},
       "tls handshake: certificate verify failed: hostname mismatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetByName(c.conn), c.want) << c.name;
}

}  // namespace
}  // namespace veltra::api

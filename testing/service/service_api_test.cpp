// The service's default answers: the records the client decodes must have
// the API's keys, and the fake account must hang together across calls.
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/service/service_fixture.h"
#include "testing/service/test_client.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

using nlohmann::json;

// Runs requests against a live TestService and checks the status codes, key sets and chosen values
// of its JSON answers. Each test gets its own service process and client from the fixture, so
// accounts, settings and canary overrides made by one test cannot reach another. Most tests send
// through Send, which decodes the body, and take a bearer token from SignIn; those that look at
// headers or work from a second thread use a Client directly. The connect variants are a table
// whose rows are merged over one valid request.
const std::string kHash(48, 'a');
// A WireGuard public key (any 32 bytes in base64).
const std::string kWgKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

// Comparing whole key sets makes an extra key fail as well as a missing one, whatever the order.
// Only the top level is looked at.
std::set<std::string> Keys(const json& j) {
  std::set<std::string> out;
  for (const auto& [k, v] : j.items()) out.insert(k);
  return out;
}

// Starts a service per test instead of sharing and resetting one as ServiceSuite does, at the
// price of a node start each time.
class ServiceApi : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies may use svc_
  // and client_ without checking them.
  void SetUp() override {
    VELTRA_REQUIRE_TEST_SERVICE();
    svc_ = std::make_unique<TestService>();
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    client_ = std::make_unique<Client>(*svc_);
  }

  // Sends and decodes; a body that is not JSON gives a discarded value.
  json Send(const Call& call, long* status = nullptr) {
    Reply r = client_->Send(call);
    EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    if (status != nullptr) *status = r.status;
    // An empty body, as a 204 has, becomes null before parsing, because empty text is not valid
    // JSON. The last argument turns parse exceptions off.
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }

  // Logs in with no registration before it, so a freshly started service must accept this address.
  // The status check is not fatal: after a failed login the caller still goes on with whatever
  // JSON came back.
  json SignIn() {
    long status = 0;
    json j = Send({.method = "POST",
                   .path = "/api/v1/auth/login",
                   .body = json{{"email", "user@veltra.test"}, {"login_hash", kHash}}.dump()},
                  &status);
    EXPECT_EQ(status, 200) << j.dump();
    return j;
  }

  // Declared before client_ so that the client, which was built from this service, is destroyed
  // first.
  std::unique_ptr<TestService> svc_;
  std::unique_ptr<Client> client_;
};

TEST_F(ServiceApi, SignInRefreshAndRevocation) {
  json login = SignIn();
  // The two-factor keys belong to the answer even when the login yields tokens at once.
  EXPECT_EQ(Keys(login),
            (std::set<std::string>{"access_token", "refresh_token", "requires_2fa", "temp_token", "mfa_methods"}));
  const std::string access = login["access_token"], refresh = login["refresh_token"];
  long status = 0;
  json account = Send({.path = "/api/v1/account", .bearer = access}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(account["email"], "user@veltra.test");

  json pair = Send({.method = "POST", .path = "/api/v1/auth/refresh", .body = json{{"refresh_token", refresh}}.dump()},
                   &status);
  // Fatal, because the rest of the test uses the new pair.
  ASSERT_EQ(status, 200);
  EXPECT_EQ(Keys(pair), (std::set<std::string>{"access_token", "refresh_token"}));
  EXPECT_NE(pair["refresh_token"], refresh);
  // A refresh token is spent once, and the access token of the old pair with it.
  json again = Send({.method = "POST", .path = "/api/v1/auth/refresh", .body = json{{"refresh_token", refresh}}.dump()},
                    &status);
  EXPECT_EQ(status, 401);
  // The whole body is compared: one pair in double braces builds an object with that single key.
  EXPECT_EQ(again, (json{{"error", "invalid refresh token"}}));
  Send({.path = "/api/v1/account", .bearer = access}, &status);
  EXPECT_EQ(status, 401);
  // The new pair must survive the replay of the spent refresh token just above.
  Send({.path = "/api/v1/account", .bearer = pair["access_token"]}, &status);
  EXPECT_EQ(status, 200);

  // exp in the past: the client must refresh; no token at all: refused.
  const std::string expired = "e30.eyJleHAiOjF9.c2ln";  // {} . {"exp":1} . sig
  // The token's last part is only the text "sig", so this answer has to come from the exp field in
  // the payload.
  EXPECT_EQ(Send({.path = "/api/v1/servers", .bearer = expired}, &status), (json{{"error", "token expired"}}));
  EXPECT_EQ(status, 401);
  Send({.path = "/api/v1/servers"}, &status);
  EXPECT_EQ(status, 401);
}

// Registers an address with capitals and a trailing space, then again in its plain form. The 409
// shows that both are reduced to the same account name.
TEST_F(ServiceApi, LoginChecksTheRegisteredHash) {
  long status = 0;
  json reg = Send({.method = "POST",
                   .path = "/api/v1/auth/register",
                   .body = json{{"email", "New@Veltra.test "}, {"login_hash", kHash}}.dump()},
                  &status);
  EXPECT_EQ(status, 200) << reg.dump();
  Send({.method = "POST",
        .path = "/api/v1/auth/register",
        .body = json{{"email", "new@veltra.test"}, {"login_hash", kHash}}.dump()},
       &status);
  EXPECT_EQ(status, 409);
  // The wrong hash is as long as the right one, so the refusal comes from its value and not from
  // its length.
  json bad = Send({.method = "POST",
                   .path = "/api/v1/auth/login",
                   .body = json{{"email", "new@veltra.test"}, {"login_hash", std::string(48, 'b')}}.dump()},
                  &status);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(bad["error"], "invalid credentials");
}

// Takes one connection from creation through a heartbeat to deletion; a heartbeat to the deleted
// id must then find nothing.
TEST_F(ServiceApi, ConnectLifecycle) {
  const std::string token = SignIn()["access_token"];
  long status = 0;
  json conn = Send(
      {.method = "POST",
       .path = "/api/v1/connect",
       .body = json{{"public_key", kWgKey}, {"device_name", "host"}, {"platform", "linux"}, {"psk_mode", true}}.dump(),
       .bearer = token},
      &status);
  ASSERT_EQ(status, 200) << conn.dump();
  // Without pq_pub the key comes in the clear, as a rebuilding session asks.
  EXPECT_EQ(Keys(conn),
            (std::set<std::string>{"connection_id", "server_id", "city", "location", "server_endpoint",
                                   "server_public_key", "tunnel_ip", "dns", "pq_enabled", "preshared_key"}));
  EXPECT_EQ(conn["server_id"], "de-ber-01");  // lowest load among online servers
  // The exact address can be expected because this is the first connection of a fresh service.
  EXPECT_EQ(conn["tunnel_ip"], "10.66.0.2/32");
  // A WireGuard preshared key has 32 bytes: ten groups of three give 40 base64 characters and the
  // last two bytes a padded group of 4, so 44.
  EXPECT_EQ(conn["preshared_key"].get<std::string>().size(), 44u);

  const std::string id = conn["connection_id"];
  const std::string beat = "/api/v1/connect/" + id + "/heartbeat";
  Send({.method = "POST", .path = beat, .body = "null", .bearer = token}, &status);
  EXPECT_EQ(status, 200);
  Send({.method = "DELETE", .path = "/api/v1/connect/" + id, .bearer = token}, &status);
  EXPECT_EQ(status, 204);
  Send({.method = "POST", .path = beat, .body = "null", .bearer = token}, &status);
  EXPECT_EQ(status, 404);
}

// One row of the table below. The key sets are partial checks: a key in neither set may be there
// or not.
struct ConnectCase {
  const char* name;
  json body;  // merged into a valid request
  long status;
  std::set<std::string> present;
  std::set<std::string> absent;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConnectCase. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectAnswers : public ServiceApi, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectAnswers, Shape) {
  const ConnectCase& tc = GetParam();
  json body = {{"public_key", kWgKey}, {"device_name", "host"}, {"platform", "linux"}, {"psk_mode", true}};
  // Replaces keys that exist and adds the others, so a row states only its difference:
  // {"psk_mode", false} overrides the true above, while a pq_pub row adds a key.
  body.update(tc.body);
  long status = 0;
  json answer = Send(
      {.method = "POST", .path = "/api/v1/connect", .body = body.dump(), .bearer = SignIn()["access_token"]}, &status);
  EXPECT_EQ(status, tc.status) << answer.dump();
  for (const auto& k : tc.present) EXPECT_TRUE(answer.contains(k)) << k << " in " << answer.dump();
  for (const auto& k : tc.absent) EXPECT_FALSE(answer.contains(k)) << k << " in " << answer.dump();
}

// The pq_pub lengths follow from the 1568-byte ML-KEM-1024 key: 522 groups of three bytes give
// 2088 characters and the last two bytes 4 more, 2092 with one "=". "AAAA" decodes to just 3
// bytes. In the 0xff row the final group "//8=" holds the last two 0xff bytes. The row names
// become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Service, ConnectAnswers,
    ::testing::Values(
        ConnectCase{"NoPskMode", {{"psk_mode", false}}, 200, {"connection_id"}, {"preshared_key", "psk_box"}},
        ConnectCase{"ShortPqPub", {{"pq_pub", "AAAA"}}, 400, {"error"}, {}},
        // 1568 zero bytes pass ML-KEM's input check: the key is sealed to.
        ConnectCase{"SealedToPqPub", {{"pq_pub", std::string(2091, 'A') + "="}}, 200, {"psk_box"}, {"preshared_key"}},
        // 1568 0xff bytes are coefficients of 4095, above q: the client's fault.
        ConnectCase{"PqPubAboveTheModulus", {{"pq_pub", std::string(2090, '/') + "8="}}, 400, {"error"}, {}},
        ConnectCase{"BadWgKey", {{"public_key", "not-a-key"}}, 400, {"error"}, {}},
        ConnectCase{"UnknownServer", {{"server_id", "xx-nowhere"}}, 404, {"error"}, {}},
        ConnectCase{"OfflineServer", {{"server_id", "se-sto-01"}}, 503, {"error"}, {}},
        ConnectCase{"Stealth",
                    {{"server_id", "de-fra-01"}, {"obfuscation", true}},
                    200,
                    {"obfuscation_endpoint", "obfuscation_sni"},
                    {}},
        // A server without a stealth port gives no endpoint; the client refuses.
        ConnectCase{"StealthUnavailable",
                    {{"server_id", "us-nyc-01"}, {"obfuscation", true}},
                    200,
                    {},
                    {"obfuscation_endpoint"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Only the exit country is requested; the service picks the entry and the relay itself.
TEST_F(ServiceApi, MultiHopRoute) {
  long status = 0;
  json answer = Send({.method = "POST",
                      .path = "/api/v1/connect/multihop",
                      .body = json{{"public_key", kWgKey},
                                   {"device_name", "host"},
                                   {"platform", "linux"},
                                   {"exit_country", "CH"},
                                   {"psk_mode", true}}
                                  .dump(),
                      .bearer = SignIn()["access_token"]},
                     &status);
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["exit_country"], "CH");
  EXPECT_EQ(answer["hops"], 3);
  // A set drops duplicates, so a relay in the entry's country would leave 2 here.
  std::set<std::string> countries = {answer["entry_country"], answer["relay_country"], answer["exit_country"]};
  EXPECT_EQ(countries.size(), 3u);
  EXPECT_TRUE(answer.contains("circuit_id"));
}

TEST_F(ServiceApi, SettingsAreTypedAndKept) {
  const std::string token = SignIn()["access_token"];
  long status = 0;
  Send({.method = "PUT",
        .path = "/api/v1/account/settings",
        .body = json{{"kill_switch", false}, {"recent_servers", {"de-fra-01"}}}.dump(),
        .bearer = token},
       &status);
  EXPECT_EQ(status, 200);
  // Read back with a separate request, which shows that the settings were stored and not merely
  // accepted.
  json settings = Send({.path = "/api/v1/account", .bearer = token})["settings"];
  EXPECT_EQ(settings["kill_switch"], false);
  EXPECT_EQ(settings["recent_servers"], json({"de-fra-01"}));
  EXPECT_FALSE(settings.contains("custom_dns"));  // empty, so left out
  // The first body has a known key with the wrong type, the second an unknown key.
  for (const char* bad : {R"({"kill_switch":"no"})", R"({"bogus":true})"}) {
    Send({.method = "PUT", .path = "/api/v1/account/settings", .body = bad, .bearer = token}, &status);
    EXPECT_EQ(status, 400) << bad;
  }
}

TEST_F(ServiceApi, CanaryIsSignedWithTheAnnouncedKey) {
  long status = 0;
  // The first answer is signed afresh, which on a loaded machine takes far
  // longer than an ordinary request.
  json canary = Send({.path = "/api/v1/canary", .timeout_ms = 300000}, &status);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(Keys(canary),
            (std::set<std::string>{"statement", "date", "next_update", "sig_algo", "signature", "public_key"}));
  EXPECT_EQ(canary["sig_algo"], "SLH-DSA-SHA2-256s");
  // The expected key was announced on the service's stdout at start, so this ties that line to
  // what the API serves.
  EXPECT_EQ(canary["public_key"], svc_->CanaryPublicKey());
  // The key has 64 bytes: 21 groups of three and one byte over make 22 groups of 4 characters, 88.
  EXPECT_EQ(svc_->CanaryPublicKey().size(), 88u);
  if (!pki::kCanaryPublicKey.empty()) {
    EXPECT_EQ(svc_->CanaryPublicKey(), pki::kCanaryPublicKey);
  }
  // An SLH-DSA-SHA2-256s signature has 29792 bytes, which is 9931 base64 groups or 39724
  // characters.
  EXPECT_EQ(canary["signature"].get<std::string>().size(), 39724u);

  // sig_algo is served as given, so the lower-case spelling must come back unchanged.
  ASSERT_TRUE(svc_->SetCanary(R"({"sig_algo":"slh-dsa-sha2-256s"})"));
  EXPECT_EQ(Send({.path = "/api/v1/canary"})["sig_algo"], "slh-dsa-sha2-256s");
}

TEST_F(ServiceApi, SigningACanaryHoldsUpNoOtherRequest) {
  // Signed afresh, not taken from the signature cache, by a job that waits
  // on its worker until released: however long signing takes, other
  // requests are answered meanwhile.
  const std::string statement = "signed while other requests wait for nothing";
  ASSERT_TRUE(svc_->SetCanary(json{{"statement", statement}, {"uncached", true}, {"held", true}}.dump()));
  // Each side takes its place by incrementing this when its answer is in: 1 for the first, 2 for
  // the second.
  std::atomic<int> finished{0};
  int canary_place = 0;
  std::thread canary([&] {
    // The answer waits for the release and then for a fresh signature,
    // which on a loaded machine takes far longer than an ordinary request.
    Client other(*svc_);
    Reply r = other.Send({.path = "/api/v1/canary", .timeout_ms = 300000});
    canary_place = ++finished;
    const json doc = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << "curl " << r.code << ", status " << r.status << ": " << r.body;
    // value() throws on anything but an object, and an exception that leaves a thread function
    // ends the whole test program.
    if (doc.is_object()) {
      EXPECT_EQ(doc.value("statement", ""), statement);
    }
  });
  // The version request goes out once the canary one has arrived.
  EXPECT_TRUE(WaitUntil([&] { return svc_->Stats().requests > 0; }));
  // The release comes only after this call returns, so a service stuck behind the held job could
  // not answer with the 200 checked below.
  Reply r = client_->Send({.path = "/api/v1/version"});
  int version_place = ++finished;
  EXPECT_TRUE(svc_->ReleaseCanary());
  // Must follow the release, or the canary request would still be held. After the join
  // canary_place can be read without a lock.
  canary.join();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(version_place, 1);
  EXPECT_EQ(canary_place, 2);
}

TEST_F(ServiceApi, AnswersAreGzippedWhenAsked) {
  Reply r = client_->Send({.path = "/api/v1/version", .gzip = true});
  EXPECT_NE(r.headers.find("Content-Encoding: gzip"), std::string::npos) << r.headers;
  // The header tells how the body was sent, yet the body parses as JSON, so the client has already
  // unpacked it.
  EXPECT_EQ(json::parse(r.body, nullptr, false)["min_client_version"], "1.0.0");
  r = client_->Send({.path = "/api/v1/version"});
  EXPECT_EQ(r.headers.find("Content-Encoding"), std::string::npos) << r.headers;
}

// A path that does not exist gives 404, a known path with an unsupported method 405.
TEST_F(ServiceApi, UnknownPathsAndMethods) {
  long status = 0;
  EXPECT_EQ(Send({.path = "/api/v1/nothing"}, &status), (json{{"error", "not found"}}));
  EXPECT_EQ(status, 404);
  Send({.method = "DELETE", .path = "/api/v1/version"}, &status);
  EXPECT_EQ(status, 405);
}

}  // namespace
}  // namespace veltra::testing

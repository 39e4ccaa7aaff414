#include <curl/curl.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/service/service_fixture.h"

namespace veltra::testing {
namespace {

constexpr long kTls13 = long{CURL_SSLVERSION_TLSv1_3} | long{CURL_SSLVERSION_MAX_DEFAULT};
constexpr long kTls12Max = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  int presented_certs = 0;  // certificates the server sent, when asked for
};

struct Call {
  std::string method = "GET";
  std::string path;
  std::string body;
  std::string bearer;
  std::string pin = "sha256//" + std::string(pki::kPin);
  long tls = kTls13;
  bool cert_info = false;
};

size_t Append(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// A client as strict as the program's: TLS 1.3, the test CA, the pin, the
// API host name resolved to the service's address.
class Client {
 public:
  explicit Client(const TestService& svc) : svc_(svc), curl_(curl_easy_init()) {}
  ~Client() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(resolve_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply Send(const Call& call) {
    Reply r;
    CURL* c = curl_;
    std::string url = svc_.Origin() + call.path;
    resolve_ = resolve_ ? resolve_ : curl_slist_append(nullptr, svc_.ResolveEntry().c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string auth = "Authorization: Bearer " + call.bearer;
    if (!call.bearer.empty()) headers = curl_slist_append(headers, auth.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, call.tls);
    curl_easy_setopt(c, CURLOPT_CAINFO, std::string(pki::kCaFile).c_str());
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, call.pin.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(c, CURLOPT_CERTINFO, call.cert_info ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (call.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    r.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    if (call.cert_info) {
      curl_certinfo* info = nullptr;
      if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &info) == CURLE_OK && info) r.presented_certs = info->num_of_certs;
    }
    curl_slist_free_all(headers);
    return r;
  }

 private:
  const TestService& svc_;
  CURL* curl_;
  curl_slist* resolve_ = nullptr;
};

TEST(TestService, ScriptedAnswerOverPinnedTls13IsRecorded) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_TRUE(svc.Script("POST", "/api/v1/auth/login", 502, "<html>bad gateway</html>"));
  ScriptedAnswer once_more;
  once_more.method = "GET";
  once_more.path = "/api/v1/version";
  once_more.body = std::string("\x00\xff{", 3);
  once_more.headers["Content-Type"] = "text/plain";
  ASSERT_TRUE(svc.Script(once_more));

  Client client(svc);
  Call login{.method = "POST", .path = "/api/v1/auth/login", .body = "{\"email\":\"a@b\"}"};
  Reply r = client.Send(login);
  ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "<html>bad gateway</html>");
  // The script was for one answer; the next login gets the default handler.
  r = client.Send(login);
  EXPECT_EQ(r.status, 400);

  r = client.Send({.path = "/api/v1/version"});
  EXPECT_EQ(r.body, std::string("\x00\xff{", 3));
  EXPECT_NE(r.headers.find("text/plain"), std::string::npos);

  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 3u) << svc.error();
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/v1/auth/login");
  EXPECT_EQ(reqs[0].body, "{\"email\":\"a@b\"}");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].tls_version, "TLSv1.3");
  // One handle, one connection: curl kept it alive for all three requests.
  EXPECT_EQ(reqs[2].connection, reqs[0].connection);
  EXPECT_EQ(svc.HandshakeCount(), 1);

  ASSERT_TRUE(svc.Reset());
  EXPECT_TRUE(svc.Requests().empty());
  EXPECT_EQ(svc.HandshakeCount(), 0);
}

TEST(TestService, DelayAndDroppedConnection) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  ScriptedAnswer drop;
  drop.method = "*";
  drop.path = "/api/v1/connect";
  drop.close = true;
  ASSERT_TRUE(svc.Script(drop));
  ASSERT_TRUE(svc.Script("GET", "/api/v1/version", 200, "{}", 300));

  Client client(svc);
  EXPECT_EQ(client.Send({.method = "POST", .path = "/api/v1/connect", .body = "{}"}).code, CURLE_GOT_NOTHING);
  auto start = std::chrono::steady_clock::now();
  Reply r = client.Send({.path = "/api/v1/version"});
  EXPECT_EQ(r.status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The dropped connection forced a new one (curl may resume the session).
  ServiceStats stats = svc.Stats();
  EXPECT_EQ(stats.connections, 2);
  EXPECT_EQ(stats.handshakes + stats.resumed, 2);
  EXPECT_EQ(stats.requests, 2);
}

struct TlsCase {
  const char* name;
  TlsMode mode;
  long client_tls;
  const char* pin;  // nullptr: the server key's pin
  CURLcode want;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsModes : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsModes, ClientOutcome) {
  VELTRA_REQUIRE_TEST_SERVICE();
  const TlsCase& tc = GetParam();
  TestService svc(ServiceOptions{.mode = tc.mode});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  Call call{.path = "/api/v1/version", .tls = tc.client_tls};
  if (tc.pin != nullptr) call.pin = tc.pin;
  Reply r = client.Send(call);
  EXPECT_EQ(r.code, tc.want) << curl_easy_strerror(r.code);
}

const std::string kUnpinnedPinOpt = "sha256//" + std::string(pki::kUnpinnedPin);

INSTANTIATE_TEST_SUITE_P(
    Service, TlsModes,
    ::testing::Values(
        TlsCase{"Normal", TlsMode::kNormal, kTls13, nullptr, CURLE_OK},
        TlsCase{"Tls12ClientRefused", TlsMode::kNormal, kTls12Max, nullptr, CURLE_SSL_CONNECT_ERROR},
        TlsCase{"Tls12ServerRefused", TlsMode::kTls12Only, kTls13, nullptr, CURLE_SSL_CONNECT_ERROR},
        // The tls12 mode itself works for a client that allows it.
        TlsCase{"Tls12ServerServes", TlsMode::kTls12Only, kTls12Max, nullptr, CURLE_OK},
        // The unpinned certificate is valid for the CA, only the pin fails.
        TlsCase{"UnpinnedPinFails", TlsMode::kUnpinned, kTls13, nullptr, CURLE_SSL_PINNEDPUBKEYNOTMATCH},
        TlsCase{"UnpinnedChainValid", TlsMode::kUnpinned, kTls13, kUnpinnedPinOpt.c_str(), CURLE_OK},
        TlsCase{"ExtraCertLeafNotPinned", TlsMode::kExtraCert, kTls13, nullptr,
                CURLE_SSL_PINNEDPUBKEYNOTMATCH}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestService, ExtraCertModePresentsThePinnedCertificateToo) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc(ServiceOptions{.mode = TlsMode::kExtraCert});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  Reply r = client.Send({.path = "/api/v1/version", .pin = kUnpinnedPinOpt, .cert_info = true});
  ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.presented_certs, 2);
}

}  // namespace
}  // namespace veltra::testing

/*
 * Tests the service fixture itself, through the libcurl client that the other service tests share.
 * Each test starts its own TestService, scripts answers or picks a TLS mode, sends calls and then
 * compares what curl saw with what the service recorded. The service's counters tell apart
 * outcomes that look alike to the client, such as a refused handshake and a pin that fails after
 * it. One test forks, to check that the service ends when its test process goes without running
 * destructors.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/service/service_fixture.h"
#include "testing/service/test_client.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

TEST(TestService, ScriptedAnswerOverPinnedTls13IsRecorded) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_TRUE(svc.Script("POST", "/api/v1/auth/login", 502, "<html>bad gateway</html>"));
  ScriptedAnswer once_more;
  once_more.method = "GET";
  once_more.path = "/api/v1/version";
  // The explicit length keeps the leading NUL, which would otherwise end the string at once. The
  // three bytes are not valid UTF-8, so this also checks that a scripted body arrives byte for
  // byte.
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

  // Two logins and one version call, in the order they were sent.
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
  // "*" stands for the method here, and the POST below is matched by it.
  drop.method = "*";
  drop.path = "/api/v1/connect";
  drop.close = true;
  ASSERT_TRUE(svc.Script(drop));
  ASSERT_TRUE(svc.Script("GET", "/api/v1/version", 200, "{}", 300));

  Client client(svc);
  // curl gives this code when the server closes the connection without sending a single byte of an
  // answer.
  EXPECT_EQ(client.Send({.method = "POST", .path = "/api/v1/connect", .body = "{}"}).code, CURLE_GOT_NOTHING);
  auto start = std::chrono::steady_clock::now();
  Reply r = client.Send({.path = "/api/v1/version"});
  EXPECT_EQ(r.status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The dropped connection forced a new one (curl may resume the session).
  ServiceStats stats = svc.Stats();
  EXPECT_EQ(stats.connections, 2);
  // Whether the second connection resumes the TLS session is up to curl and the service, so only
  // the sum is fixed: 2 + 0 or 1 + 1.
  EXPECT_EQ(stats.handshakes + stats.resumed, 2);
  EXPECT_EQ(stats.requests, 2);
}

// The child starts a service, sends its pid and control directory through a pipe and leaves
// without clean-up. The parent then waits for both the directory and the process to disappear.
TEST(TestService, EndsWithTheTestProcessEvenWithoutItsDestructor) {
  VELTRA_REQUIRE_TEST_SERVICE();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    auto* svc = new TestService();  // leaked on purpose, as in a crash
    pid_t node = svc->ok() ? svc->pid() : -1;
    std::string dir = svc->control_socket().parent_path().string();
    // Padded with NULs to a fixed 256 bytes, so the parent knows how much to read; it cuts the
    // string at the first NUL. A path of 256 bytes or more would leave no NUL to find.
    dir.resize(256);
    (void)!write(fds[1], &node, sizeof node);
    (void)!write(fds[1], dir.data(), dir.size());
    // _exit skips static destructors and exit handlers, so the child does not run the clean-up of
    // the test program it was forked from.
    _exit(0);
  }
  // While the parent holds a write end itself, its read could not see end of file if the child
  // died early.
  close(fds[1]);
  pid_t node = -1;
  std::string dir(256, '\0');
  ASSERT_EQ(read(fds[0], &node, sizeof node), static_cast<ssize_t>(sizeof node));
  ASSERT_EQ(read(fds[0], dir.data(), dir.size()), 256);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  dir.resize(dir.find('\0'));
  // The child sends -1 when its service did not start.
  ASSERT_GT(node, 0);
  // The service removed its control socket and directory on its way out.
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(dir); })) << dir;
  // Does nothing after a pass; after a failed wait it keeps the directory from staying behind.
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(node); })) << "service " << node << " outlived its test process";
}

struct TlsCase {
  const char* name;
  TlsMode mode;
  long client_tls;
  const char* pin;  // nullptr: the server key's pin
  CURLcode want;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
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
  // A version mismatch ends in the handshake; a pin mismatch only after it.
  ServiceStats stats = svc.Stats();
  const bool version_refused = tc.want == CURLE_SSL_CONNECT_ERROR;
  EXPECT_EQ(stats.failed_handshakes, version_refused ? 1 : 0);
  // curl checks the pin before it sends the request, so a pin mismatch counts as a completed
  // handshake with no request.
  EXPECT_EQ(stats.requests, tc.want == CURLE_OK ? 1 : 0);
}

// At namespace scope because TlsCase keeps only a pointer into it, which must stay valid while the
// cases run.
const std::string kUnpinnedPinOpt = "sha256//" + std::string(pki::kUnpinnedPin);

TEST(TestService, ServesOnIpv6Loopback) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc(ServiceOptions{.host = "::1"});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  Reply r = client.Send({.path = "/api/v1/version"});
  EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Service, TlsModes,
    ::testing::Values(TlsCase{"Normal", TlsMode::kNormal, kTls13, nullptr, CURLE_OK},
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

// The call succeeds with the unpinned key's pin, so that certificate is the leaf. curl compares
// the pin with the leaf alone, which is why the additional certificate does not help in
// ExtraCertLeafNotPinned.
TEST(TestService, ExtraCertModePresentsThePinnedCertificateToo) {
  VELTRA_REQUIRE_TEST_SERVICE();
  TestService svc(ServiceOptions{.mode = TlsMode::kExtraCert});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  // Without cert_info, presented_certs would stay 0.
  Reply r = client.Send({.path = "/api/v1/version", .pin = kUnpinnedPinOpt, .cert_info = true});
  ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.presented_certs, 2);
}

}  // namespace
}  // namespace veltra::testing

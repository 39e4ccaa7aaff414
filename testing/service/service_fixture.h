// Runs the local account API (testing/service/server.mjs) for a test and
// talks to its control API: scripted answers, the log of received requests
// and the count of TLS handshakes.
//
//   VELTRA_REQUIRE_TEST_SERVICE();
//   veltra::testing::TestService svc;
//   ASSERT_TRUE(svc.ok()) << svc.error();
//   svc.Script("GET", "/api/v1/version", 502, "<html>bad gateway</html>");
//   ... point the client at svc.Origin() (resolve svc.host() to 127.0.0.1) ...
//   auto reqs = svc.Requests();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/service/test_pki.h"
#include "testing/support/support.h"

namespace veltra::testing {

enum class TlsMode {
  kNormal,     // TLS 1.3 only, the pinned certificate
  kTls12Only,  // TLS 1.2 only, the pinned certificate
  kUnpinned,   // TLS 1.3, a certificate from the test CA whose key is not pinned
  kExtraCert,  // the unpinned leaf, with the pinned certificate added to the
               // presented chain as an unrelated extra
};

struct ServiceOptions {
  TlsMode mode = TlsMode::kNormal;
  std::string host = "127.0.0.1";  // address the API port binds
  int port = 0;                    // 0: any free port
  // More service flags, e.g. {"--wg-interface", "wgsrv0", "--wg-endpoint",
  // "10.200.0.1:51820"} or {"--recovery-salt", salt}.
  std::vector<std::string> extra_args;
  // Put before the node command, e.g. {"ip", "netns", "exec", "vt-srv"}.
  // The control API is a Unix socket, so it stays reachable from here.
  std::vector<std::string> prefix;
};

struct ScriptedAnswer {
  std::string method;  // "*" matches every method
  std::string path;    // as sent, without the query string, escapes kept
  int status = 200;
  std::string body;  // raw bytes; sent as application/json unless headers say otherwise
  std::map<std::string, std::string> headers;
  int delay_ms = 0;
  int count = 1;       // how many requests it answers; 0: all later ones
  bool close = false;  // drop the connection instead of answering
  bool gzip = false;   // gzip the body and say so in Content-Encoding
  bool hold = false;   // keep the answer until ReleaseHeld (then its delay runs)
};

struct RecordedRequest {
  int seq = 0;
  std::string method;
  std::string path;  // without the query string, escapes kept
  std::string query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                            // exact bytes
  int connection = 0;                          // number of the TLS connection it came on, from 1
  std::string peer;                            // the client's address as the service saw it
  std::string tls_version;
  int64_t time_ms = 0;  // when the service received it (Unix milliseconds)

  // The header's value, or "" when the request had none.
  std::string Header(std::string_view lower_case_name) const;
};

struct ServiceStats {
  int connections = 0;        // TLS connections accepted
  int handshakes = 0;         // of these, full handshakes
  int resumed = 0;            // of these, resumed sessions
  int failed_handshakes = 0;  // TLS handshakes the service or the client broke off
  int requests = 0;
};

class TestService {
 public:
  // Starts the service and waits until it listens. A failure leaves ok()
  // false with the reason in error(); nothing is left running.
  explicit TestService(ServiceOptions options = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // Empty when node and the service's node_modules are there, else why not.
  static std::string Unavailable();

  // Running; when not, error() says why it did not start.
  bool ok() const { return pid_ > 0; }
  // Why the start or the last failed control call failed.
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }

  // The API host name every test certificate carries and the build's pins.
  static std::string_view host() { return pki::kHost; }
  // "https://api.veltra.test:PORT": needs the name resolved to the bound
  // address (CURLOPT_RESOLVE with ResolveEntry(), or a fallback address).
  std::string Origin() const;
  // "https://127.0.0.1:PORT" (the bound address as URL host).
  std::string AddressOrigin() const;
  // "api.veltra.test:PORT:127.0.0.1" (or "...:[::1]"), for CURLOPT_RESOLVE.
  std::string ResolveEntry() const;
  // The control API's Unix socket, in a private directory of its own.
  const std::filesystem::path& control_socket() const { return socket_; }
  // Base64 of the SLH-DSA-SHA2-256s key that signs this service's canary.
  const std::string& CanaryPublicKey() const { return canary_key_; }

  // Control API; each returns false (and sets error()) when the call fails.
  bool Script(std::string_view method, std::string_view path, int status, std::string_view body, int delay_ms = 0);
  bool Script(const ScriptedAnswer& answer);
  // Drops scripts, the request log, the counters and all account state.
  bool Reset();
  // Canary fields to sign instead of the defaults (statement, date,
  // next_update) or to serve as given (sig_algo, signature, public_key), and
  // "uncached": true to sign afresh on each request, "held": true to keep
  // every signing job waiting (on its worker thread) until ReleaseCanary;
  // a JSON object text.
  bool SetCanary(std::string_view json_object);
  bool ReleaseCanary();
  // Sends the answers scripted with `hold` that wait now.
  bool ReleaseHeld();
  std::vector<RecordedRequest> Requests();
  // The recorded requests to one path, in order.
  std::vector<RecordedRequest> RequestsTo(std::string_view path);
  ServiceStats Stats();
  // Full TLS handshakes and all accepted TLS connections (resumed ones
  // included) since start or the last Reset().
  int HandshakeCount() { return Stats().handshakes; }
  int ConnectionCount() { return Stats().connections; }
  // The fake account world as JSON text (connections, accounts).
  std::string StateJson();

  // Stops the service now (the destructor does it too).
  void Stop();

 private:
  bool Control(const char* method, std::string_view path, std::string_view body, std::string* answer);

  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string bind_host_;
  std::string canary_key_;
  std::filesystem::path dir_;
  std::filesystem::path socket_;
  int stdout_fd_ = -1;
};

}  // namespace veltra::testing

// Skips the test without node or the service's packages (fails under CI).
#define VELTRA_REQUIRE_TEST_SERVICE()                                       \
  do {                                                                      \
    const std::string why_ = ::veltra::testing::TestService::Unavailable(); \
    VELTRA_REQUIRE(why_.empty(), why_);                                     \
  } while (0)

namespace veltra::testing {

// One service for a whole test suite (starting node costs most of a
// second), reset before every test. A fixture that sets up more calls
// ServiceSuite::SetUp() first and stops when it skipped or failed:
//
//   void SetUp() override {
//     ServiceSuite::SetUp();
//     if (IsSkipped() || HasFatalFailure()) return;
//     ...
//   }
class ServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { svc_ = new TestService(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  void SetUp() override {
    VELTRA_REQUIRE_TEST_SERVICE();
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    ASSERT_TRUE(svc_->Reset()) << svc_->error();
  }

  TestService& svc() { return *svc_; }

  static inline TestService* svc_ = nullptr;
};

}  // namespace veltra::testing

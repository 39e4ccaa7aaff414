// The transport against a scripted TLS server: what a hand-made HTTP client
// gets wrong. Answers as they come off the wire (chunked in pieces, gzip, a
// gzip bomb, bodies cut short, malformed lines), kept connections that the
// server closes, and deadlines and stop requests while the server stalls.
#include <netdb.h>

#include <atomic>
#include <latch>
#include <thread>

#include "api/client_testing.h"
#include "api/gzip_testing.h"
#include "api/tls_server_testing.h"
#include "core/lookup_testing.h"
#include "probe/loopback_testing.h"

namespace veltra::api {
namespace {

using testutil::Close;
using testutil::Conn;
using testutil::Gzip;
using testutil::Hold;
using testutil::Read;
using testutil::ScriptedServer;
using testutil::Send;

TransportOptions OptionsFor(const ScriptedServer& srv) {
  return {.origin = srv.Origin(), .pins = testutil::Pins(), .ca_file = std::string(testing::pki::kCaFile)};
}

core::Result<HttpResponse> Get(api::Transport& t, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                               std::stop_token stop = {}) {
  return t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + timeout, .stop = stop});
}

// A request of `method`, with a body for POST and PUT.
core::Result<HttpResponse> Request(api::Transport& t, const std::string& method) {
  std::optional<std::string> body;
  if (method == "POST" || method == "PUT") body = "{}";
  return t.Send(
      {.method = method, .path = "/api/v1/session", .body = body, .deadline = Clock::now() + std::chrono::seconds(30)});
}

std::string Ok(std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
}

TEST(TransportWire, AnswersAsTheyComeOffTheWire) {
  const std::string json = R"({"api_version":"1.4","min_client":"2.0"})";
  const std::string bomb_member = Gzip(std::string(size_t{1} << 20, '{'));
  std::string bomb;
  for (int i = 0; i < 64; ++i) bomb += bomb_member;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each sent as its own write
    bool close;                       // the server closes after them
    std::string body;                 // expected; empty with an error
    std::string error;
    bool drop = false;  // the close comes without TLS's close_notify
    bool cut = false;   // the last piece's TLS record is cut in half by the close
  };
  // Only TLS's close_notify tells the end of a body that runs to the close
  // from a connection cut short.
  const std::string cut_short = "the connection ended before the answer was complete";
  const Case cases[] = {
      {"chunked in pieces, with extensions and trailers",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhel", "lo\r\n6\r", "\n world\r\n0\r\n",
        "X-Trailer: 1\r\n\r\n"},
       false,
       "hello world",
       ""},
      {"gzip",
       {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
        fmt::format("{:x}\r\n", Gzip(json).size()) + Gzip(json) + "\r\n0\r\n\r\n"},
       false,
       json,
       ""},
      {"gzip bomb cut at the cap",
       {fmt::format("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: {}\r\n\r\n", bomb.size()), bomb},
       false,
       std::string(kMaxBody, '{'),
       ""},
      {"body up to the close", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", json}, true, json, ""},
      {"empty body up to the close", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"}, true, "", ""},
      {"body up to a close without close_notify",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", json},
       true,
       "",
       cut_short,
       true},
      {"empty body up to a close without close_notify",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"},
       true,
       "",
       cut_short,
       true},
      {"body up to a close inside a TLS record",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", json.substr(0, 20), json.substr(20)},
       true,
       "",
       cut_short,
       true,
       true},
      {"length body whole, then a close without close_notify", {Ok(json)}, true, json, "", true},
      {"chunked body whole, then a close without close_notify",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}\r\n", json.size()) + json +
        "\r\n0\r\n\r\n"},
       true,
       json,
       "",
       true},
      {"length body cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
       true,
       "",
       "the connection closed before the end of the answer's body"},
      {"chunked body cut short",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort"},
       true,
       "",
       "the connection closed before the end of the answer's body"},
      {"malformed status line",
       {"HTTP/1.1 2x0 OK\r\n\r\n"},
       false,
       "",
       "malformed answer: bad status line \"HTTP/1.1 2x0 OK\""},
      // An HTTP/2 server's first frame, then nothing: ended on its first
      // byte, not at the deadline.
      {"an HTTP/2 frame, then silence",
       {std::string("\0\0\0\x04\0\0\0\0\0", 9)},
       false,
       "",
       "malformed answer: not an HTTP/1.x answer (it begins \"\\x00\")"},
      {"malformed header line",
       {"HTTP/1.1 200 OK\r\nBad Name: 1\r\n\r\n"},
       false,
       "",
       "malformed answer: bad header line \"Bad Name: 1\""},
      {"closed before answering", {}, true, "", "the server closed the connection before answering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conn conn{.steps = {Read()}};
    for (const auto& p : c.pieces) conn.steps.push_back(Send(p));
    if (c.cut) conn.steps.back() = testutil::SendCut(c.pieces.back());
    conn.steps.push_back(c.drop ? testutil::Drop() : c.close ? Close() : Hold());
    ScriptedServer srv({conn});
    api::Transport t(OptionsFor(srv));
    auto r = Get(t);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body.size(), c.body.size());
      EXPECT_TRUE(r->body == c.body);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
    // A failure on a new connection is not retried.
    EXPECT_EQ(srv.Accepted(), 1);
  }
}

// A gzip member that decodes to exactly the cap, its check wrong: however
// the reads fall, the body is cut at the cap without an error and the
// connection, read only that far, is not kept.
TEST(TransportWire, AnAnswerCutAtTheCapEndsOneWay) {
  std::string member = Gzip(std::string(kMaxBody, '{'));
  member[member.size() - 8] ^= 0x01;  // the CRC-32, first of the trailer's eight bytes
  const std::string head =
      fmt::format("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: {}\r\n\r\n", member.size());
  const size_t trailer = member.size() - 8;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each sent as its own write
  };
  const Case cases[] = {
      {"in one write", {head + member}},
      {"the trailer in a write of its own", {head + member.substr(0, trailer), member.substr(trailer)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conn conn{.steps = {Read()}};
    for (const auto& p : c.pieces) conn.steps.push_back(Send(p));
    conn.steps.push_back(Hold());
    ScriptedServer srv({conn});
    api::Transport t(OptionsFor(srv));
    auto r = Get(t);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->body.size(), kMaxBody);
    EXPECT_TRUE(r->cut);
    EXPECT_EQ(t.IdleHandles(), 0u);
  }
}

// The second of two requests, after the first left its connection in the
// pool and the pool's idle clock moved on by `idle` (the clock stands still
// otherwise, however slow the machine). With a `delay`, the bytes go through
// a relay that holds them that long each way: a POST then arrives at the
// server a round trip later than the client's idle time says, and only a
// lower bound of that round trip is certain.
TEST(TransportWire, KeptConnectionsTheServerCloses) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<Conn> conns;
    bool wait_for_close;  // the server closed the first connection before the second request
    std::string error;    // of the second request
    int accepted;
    int requests;                               // that the server read
    std::vector<std::string> second = {"GET"};  // the second request's method, each on a server of its own
    milliseconds idle{0};
    std::string first = "GET";
    milliseconds delay{0};
  };
  const Case cases[] = {
      {"closed while idle: found before use",
       {{.steps = {Read(), Send(Ok("1")), Close()}}, {.steps = {Read(), Send(Ok("2"))}}},
       true,
       "",
       2,
       2},
      {"closed on the next request: sent again on a new connection",
       {{.steps = {Read(), Send(Ok("1")), Read(), Close()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       3},
      // A TCP end without close_notify is an error of its own to OpenSSL;
      // it still tells a dead kept connection.
      {"closed while idle without close_notify: found before use",
       {{.steps = {Read(), Send(Ok("1")), testutil::Drop()}}, {.steps = {Read(), Send(Ok("2"))}}},
       true,
       "",
       2,
       2},
      {"closed on the next request without close_notify: sent again on a new connection",
       {{.steps = {Read(), Send(Ok("1")), Read(), testutil::Drop()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       3},
      {"closed inside the answer: never sent again",
       {{.steps = {Read(), Send(Ok("1")), Read(), Send("HTTP/1.1 200 OK\r\nContent-Le"), Close()}},
        {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "the connection closed in the answer's header",
       1,
       2},
      {"a POST closed on after it was sent: never sent again",
       {{.steps = {Read(), Send(Ok("1")), Read(), Close()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "the server closed the connection before answering",
       1,
       2,
       {"POST"}},
      // The server's idle limit passes as the request arrives: it is never
      // read there.
      {"a POST 1.5 s after an answer goes on a new connection (close_notify and FIN as it would arrive)",
       {{.steps = {Read(), Send(Ok("1")), testutil::CloseOnArrival()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       2,
       {"POST"},
       milliseconds(1500)},
      {"a POST 1.5 s after an answer goes on a new connection (FIN alone as it would arrive)",
       {{.steps = {Read(), Send(Ok("1")), testutil::DropOnArrival()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       2,
       {"POST"},
       milliseconds(1500)},
      // The server's idle time as the POST arrives is the client's plus at
      // least 100 ms: past 1 s.
      {"a POST whose idle time and round trip pass 1 s goes on a new connection",
       {{.steps = {Read(), Send(Ok("1")), testutil::DropOnArrival()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       2,
       {"POST"},
       milliseconds(950),
       "POST",
       milliseconds(50)},
      {"a POST whose idle time and round trip stay within 1 s keeps to the kept connection",
       {{.steps = {Read(), Send(Ok("1")), Read(), Send(Ok("2"))}}},
       false,
       "",
       1,
       2,
       {"POST"},
       milliseconds(400),
       "POST",
       milliseconds(50)},
      {"two POSTs in a burst share one connection",
       {{.steps = {Read(), Send(Ok("1")), Read(), Send(Ok("2"))}}},
       false,
       "",
       1,
       2,
       {"POST"},
       milliseconds(900),
       "POST"},
      {"the idempotent methods 1.5 s after an answer keep to the kept connection",
       {{.steps = {Read(), Send(Ok("1")), Read(), Send(Ok("2"))}}},
       false,
       "",
       1,
       2,
       {"GET", "PUT", "DELETE"},
       milliseconds(1500)},
      {"the idempotent methods closed on as they arrive: sent again on a new connection",
       {{.steps = {Read(), Send(Ok("1")), testutil::DropOnArrival()}}, {.steps = {Read(), Send(Ok("2"))}}},
       false,
       "",
       2,
       2,
       {"GET", "PUT", "DELETE"},
       milliseconds(1500)},
  };
  for (const auto& c : cases) {
    for (const std::string& method : c.second) {
      SCOPED_TRACE(fmt::format("{}: {} then {}", c.name, c.first, method));
      ScriptedServer srv(c.conns);
      std::atomic<std::chrono::nanoseconds> idle_clock{};
      auto o = OptionsFor(srv);
      std::optional<testutil::DelayRelay> relay;
      if (c.delay.count() > 0) {
        relay.emplace(srv.port(), c.delay);
        o.origin = relay->Origin();
      }
      o.idle_clock = [&idle_clock] { return idle_clock.load(); };
      api::Transport t(std::move(o));
      auto first = Request(t, c.first);
      ASSERT_TRUE(first) << first.error().Message();
      EXPECT_EQ(first->body, "1");
      if (c.wait_for_close) {
        ASSERT_TRUE(testing::WaitUntil([&] { return srv.Closed() == 1; }));
      }
      idle_clock = idle_clock.load() + c.idle;
      auto second = Request(t, method);
      if (c.error.empty()) {
        ASSERT_TRUE(second) << second.error().Message();
        EXPECT_EQ(second->body, "2");
      } else {
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().Message(), c.error);
      }
      EXPECT_EQ(srv.Accepted(), c.accepted);
      EXPECT_EQ(srv.Requests(), c.requests);
    }
  }
}

TEST(TransportWire, DeadlineAndStopEndAStalledExchange) {
  enum class Stop { kNever, kAfterAccept, kAfterRequest };
  struct Case {
    const char* name;
    Conn conn;
    Stop stop;
    std::string error;
  };
  const Case cases[] = {
      {"handshake never answered",
       {.steps = {}, .handshake = false},
       Stop::kNever,
       "context deadline exceeded (tls handshake)"},
      {"answer never sent", {.steps = {Read(), Hold()}}, Stop::kNever, "context deadline exceeded (read answer)"},
      {"body stalls",
       {.steps = {Read(), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), Hold()}},
       Stop::kNever,
       "context deadline exceeded (read answer)"},
      {"stopped in the handshake", {.steps = {}, .handshake = false}, Stop::kAfterAccept, "context canceled"},
      {"stopped waiting for the answer", {.steps = {Read(), Hold()}}, Stop::kAfterRequest, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv({c.conn});
    api::Transport t(OptionsFor(srv));
    std::stop_source stop;
    std::jthread stopper;
    auto timeout = std::chrono::milliseconds(300);
    if (c.stop != Stop::kNever) {
      // Far off: only the stop request can end these.
      timeout = std::chrono::minutes(5);
      stopper = std::jthread([&] {
        testing::WaitUntil([&] { return c.stop == Stop::kAfterAccept ? srv.Accepted() == 1 : srv.Requests() == 1; });
        stop.request_stop();
      });
    }
    auto r = Get(t, timeout, stop.get_token());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_TRUE(r.error().Is(c.stop == Stop::kNever ? kErrDeadlineExceeded : kErrCanceled));
  }
}

// The certificate must name the host asked for, also when the connection
// went to a cached address because the name did not resolve.
TEST(TransportWire, TheCertificateMustNameTheHost) {
  struct Case {
    const char* name;
    const char* bind;
    std::string host;  // of the origin; empty: the bound address
    std::string error;
  } cases[] = {
      {"an address it does not carry", "127.0.0.2", "",
       "tls handshake: certificate verify failed: IP address mismatch"},
      {"a name it does not carry", "127.0.0.1", "api.other.invalid",
       "tls handshake: certificate verify failed: hostname mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv({{.steps = {Read(), Send(Ok("{}"))}}}, c.bind);
    auto o = OptionsFor(srv);
    if (!c.host.empty()) o.origin = fmt::format("https://{}:{}", c.host, srv.port());
    api::Transport t(o);
    t.SetFallback([&](const std::string&) { return std::vector<std::string>{std::string(c.bind) + ":443"}; });
    auto r = Get(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_EQ(srv.Accepted(), 1);
    EXPECT_EQ(srv.Requests(), 0);
  }
}

// The client's words for a transport failure: before the answer's head
// arrived the request failed, after it reading the answer did; the same for
// the one retry after a refreshed token.
TEST(TransportWire, FailuresBeforeAndAfterTheAnswersHead) {
  struct Case {
    const char* name;
    bool retry;                       // the answer is the retry's, after a 401 and a refresh
    std::vector<std::string> pieces;  // of the answer
    bool hold;                        // the server then stalls (else it closes)
    std::string error;
  };
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
  const Case cases[] = {
      {"closed before answering",
       false,
       {},
       false,
       "request failed: the server closed the connection before answering"},
      {"closed in the head",
       false,
       {"HTTP/1.1 200 OK\r\nContent-Le"},
       false,
       "request failed: the connection closed in the answer's header"},
      {"a malformed head",
       false,
       {"HTTP/1.1 2x0 OK\r\n\r\n"},
       false,
       "request failed: malformed answer: bad status line \"HTTP/1.1 2x0 OK\""},
      {"a framing refused with the head",
       false,
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"},
       false,
       "request failed: malformed answer: unsupported transfer coding \"gzip, chunked\""},
      {"the head stalls",
       false,
       {"HTTP/1.1 200 OK\r\n"},
       true,
       "request failed: context deadline exceeded (read answer)"},
      {"the body cut short",
       false,
       {cut},
       false,
       "read response: the connection closed before the end of the answer's body"},
      {"a body that is not gzip",
       false,
       {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnot gzip"},
       false,
       "read response: gzip: incorrect header check"},
      {"the body stalls",
       false,
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
       true,
       "read response: context deadline exceeded (read answer)"},
      {"the retry closed in the head",
       true,
       {"HTTP/1.1 200 OK\r\nContent-Le"},
       false,
       "retry request failed: the connection closed in the answer's header"},
      {"the retry's body cut short",
       true,
       {cut},
       false,
       "read retry response: the connection closed before the end of the answer's body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One kept connection carries the 401, the refresh and the retry.
    Conn conn{.steps = {Read()}};
    if (c.retry) {
      const std::string tokens = R"({"access_token":"at-2","refresh_token":"rt-2"})";
      conn.steps.insert(conn.steps.end(), {Send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"), Read(),
                                           Send(Ok(tokens)), Read()});
    }
    for (const auto& p : c.pieces) conn.steps.push_back(Send(p));
    conn.steps.push_back(c.hold ? Hold() : Close());
    ScriptedServer srv({conn});
    testutil::FakeTokens tokens;
    tokens.tokens = models::TokenPair{"at-1", "rt-1"};
    Client client({.origin = srv.Origin(),
                   .pins = testutil::Pins(),
                   .ca_file = std::string(testing::pki::kCaFile),
                   .tokens = tokens.Store()});
    auto r = client.DisconnectCtx(
        Context::WithTimeout(c.hold ? std::chrono::milliseconds(300) : std::chrono::minutes(5)), "c-1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_EQ(srv.Requests(), c.retry ? 3 : 1);
  }
}

// The API host's name does not resolve and no cached address connects:
// the error is the lookup's, also when the request's deadline or stop comes
// while a cached address is being dialled.
TEST(TransportWire, NoCachedAddressConnectsGivesTheLookupsError) {
  enum class Candidate { kNone, kRefusing, kStalled };
  struct Case {
    const char* name;
    Candidate candidate;
    bool stop;  // the request is stopped once the cached addresses are asked for
  };
  const Case cases[] = {
      {"no cached address", Candidate::kNone, false},
      {"the cached address refuses", Candidate::kRefusing, false},
      {"the deadline passes while it is dialled", Candidate::kStalled, false},
      {"the request stops while it is dialled", Candidate::kStalled, true},
  };
  core::ScopedLookup no_such_host([](const std::string&, int) { return core::LookupAnswer{.rc = EAI_NONAME}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cached address is dialled with the origin's port.
    probe::testing::Stalled stalled;
    const int port = c.candidate == Candidate::kStalled ? stalled.port() : probe::testing::ClosedPort();
    api::Transport t({.origin = fmt::format("https://api.example:{}", port)});
    std::atomic<bool> asked{false};
    t.SetFallback([&](const std::string&) {
      asked = true;
      if (c.candidate == Candidate::kNone) return std::vector<std::string>{};
      return std::vector<std::string>{"127.0.0.1:443"};
    });
    std::stop_source stop;
    std::jthread stopper;
    if (c.stop) {
      stopper = std::jthread([&] {
        testing::WaitUntil([&] { return asked.load(); });
        stop.request_stop();
      });
    }
    auto r = Get(t, c.stop ? std::chrono::minutes(5) : std::chrono::milliseconds(300), stop.get_token());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "lookup api.example: no such host");
    EXPECT_TRUE(r.error().Is(kErrNameResolution));
    EXPECT_TRUE(asked);
  }
}

TEST(TransportWire, RequestTextAndRefusedHeaders) {
  ScriptedServer srv({{.steps = {Read(), Send(Ok("{}")), Read(), Send(Ok("{}"))}}});
  api::Transport t(OptionsFor(srv));
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto r = t.Send({.method = "POST",
                   .path = "/api/v1/a%2Fb?x=1",
                   .headers = {"User-Agent: Veltra-VPN-Linux/1.0", "Content-Type: application/json"},
                   .body = "{\"k\":1}",
                   .deadline = deadline});
  ASSERT_TRUE(r) << r.error().Message();
  r = t.Send({.method = "DELETE", .path = "/api/v1/c", .deadline = deadline});
  ASSERT_TRUE(r) << r.error().Message();
  const std::string host = "Host: 127.0.0.1:" + srv.Origin().substr(srv.Origin().rfind(':') + 1) + "\r\n";
  EXPECT_EQ(srv.Received(), (std::vector<std::string>{
                                "POST /api/v1/a%2Fb?x=1 HTTP/1.1\r\n" + host +
                                    "User-Agent: Veltra-VPN-Linux/1.0\r\nContent-Type: application/json\r\n"
                                    "Accept-Encoding: gzip\r\nContent-Length: 7\r\n\r\n{\"k\":1}",
                                "DELETE /api/v1/c HTTP/1.1\r\n" + host + "Accept-Encoding: gzip\r\n\r\n",
                            }));

  // A line break in a header or the path would start a request of its own:
  // refused before anything is sent.
  for (const HttpRequest& bad : {
           HttpRequest{.method = "GET", .path = "/x", .headers = {"Authorization: Bearer a\r\nX-Evil: 1"}},
           HttpRequest{.method = "GET", .path = "/x HTTP/1.1\r\nX-Evil: 1"},
           HttpRequest{.method = "GE T", .path = "/x"},
       }) {
    HttpRequest req = bad;
    req.deadline = deadline;
    auto refused = t.Send(req);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Message().starts_with("invalid ")) << refused.error().Message();
    EXPECT_EQ(refused.error().Message().find("Bearer"), std::string::npos);
  }
  EXPECT_EQ(srv.Requests(), 2);
}

}  // namespace
}  // namespace veltra::api

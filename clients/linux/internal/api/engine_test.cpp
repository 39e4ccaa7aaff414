// The request engine against the test service: token refresh and retry,
// the pre-refresh, bad answers, deadlines and the connect retry schedule.
#include <functional>
#include <optional>
#include <thread>

#include "api/client_testing.h"
#include "core/encoding.h"

namespace veltra::api {
namespace {

using testutil::JwtExpiringIn;
using testutil::ServiceTest;

// The fixture adds nothing to ServiceTest: svc(), client() and the token store tokens_ that the
// tests below use are its members.
class Engine : public ServiceTest {};

// What a 401 comes to, by the refresh's answer. The request's own 401 ends
// the session (IsTerminalAuthError, and the app's IsServiceStatus 401) only
// when the service refused the refresh or there were no tokens to refresh;
// when the refresh reached no verdict the tokens stay and the error says
// why the access was not renewed, without the first answer's status.
TEST_F(Engine, A401EndsTheSessionOnlyOnTheServicesRefusal) {
  // This must be the path RenamePasskey posts to, since both the scripted answers and the count of
  // arrived requests are looked up by it.
  constexpr const char* kOp = "/api/v1/account/webauthn/rename";
  constexpr const char* kRefresh = "/api/v1/auth/refresh";
  constexpr const char* kHtml = "<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>";
  // The state of the token store after the call: kReplaced is any pair other than at-1/rt-1, kKept
  // is that same pair with no clear in between, and kDeleted is no pair at all.
  enum Tokens { kReplaced, kKept, kDeleted };
  struct Case {
    const char* name;
    testing::ScriptedAnswer refresh;  // path and method filled in below
    // One flag serves both IsTerminalAuthError and IsServiceStatus(err, 401), which must agree in
    // every row. In the row of a page's 401 both are false although the status is 401, because the
    // body is foreign.
    bool terminal;
    Tokens tokens;
    std::string want;  // the error's text, or its start when it ends in "…"; "" for success
    // The first answer: the service's JSON 401 unless set.
    std::optional<testing::ScriptedAnswer> first = std::nullopt;
    // Changes the store from inside the fake's lock hook, as another process would just before
    // this one gets its turn. A row that sets it expects no refresh request at all.
    std::function<void(testutil::FakeTokens&)> on_lock = nullptr;
  };
  const std::string renew = "could not renew the access token: ";
  const Case cases[] = {
      {"fresh pair", {.body = R"({"access_token":"at-2","refresh_token":"rt-2"})"}, false, kReplaced, ""},
      {"another process refreshed meanwhile",
       {.body = R"({"access_token":"at-9","refresh_token":"rt-9"})"},
       false,
       kReplaced,
       "",
       std::nullopt,
       [](testutil::FakeTokens& t) {
         // The store gets at-2 while the scripted refresh would give at-9, so the two sources can
         // be told apart. The repeated request must carry at-2.
         t.tokens = models::TokenPair{"at-2", "rt-2"};
       }},
      {"another process's refusal deleted them meanwhile",
       {.body = R"({"access_token":"at-9","refresh_token":"rt-9"})"},
       true,
       kDeleted,
       "token expired",
       std::nullopt,
       [](testutil::FakeTokens& t) { t.tokens.reset(); }},
      // The service refuses the refresh token.
      {"the service's 400", {.status = 400, .body = R"({"error":"malformed"})"}, true, kDeleted, "token expired"},
      {"the service's 401",
       {.status = 401, .body = R"({"error":"invalid refresh token"})"},
       true,
       kDeleted,
       "token expired"},
      {"the service's 403", {.status = 403, .body = "{}"}, true, kDeleted, "token expired"},
      {"the service's 410", {.status = 410, .body = "{}"}, true, kDeleted, "token expired"},
      // No verdict: the tokens stay and the session goes on.
      {"429", {.status = 429, .body = "{}"}, false, kKept, renew + "the service answered HTTP 429"},
      {"the service's 500",
       {.status = 500, .body = R"({"error":"db down"})"},
       false,
       kKept,
       renew + "the service answered HTTP 500: db down"},
      {"an HTML 503",
       {.status = 503, .body = kHtml, .headers = {{"Content-Type", "text/html"}}},
       false,
       kKept,
       renew + "HTTP 503 from a page in front of the service"},
      {"a 502 with an empty body", {.status = 502}, false, kKept, renew + "the service answered HTTP 502"},
      {"closed unanswered", {.count = 2, .close = true}, false, kKept, renew + "request failed: …"},
      {"a redirect",
       {.status = 301, .body = kHtml, .headers = {{"Location", "https://other.example/login"}}},
       false,
       kKept,
       renew + "unexpected redirect (HTTP 301 to other.example)"},
      {"a 204", {.status = 204}, false, kKept, renew + "unexpected status (HTTP 204)"},
      {"a 200 without tokens", {.body = "{}"}, false, kKept, renew + "the answer held no tokens"},
      {"a 200 with an empty token",
       {.body = R"({"access_token":"","refresh_token":"rt-2"})"},
       false,
       kKept,
       renew + "the answer held no tokens"},
      {"a 200 that is not JSON",
       {.body = R"({"access_token":)"},
       false,
       kKept,
       renew + "the service's answer was not JSON (HTTP 200, application/json)…"},
      // A 401 of a page in front of the service is no word on the token:
      // no refresh is spent on it.
      {"a page's 401",
       {.body = R"({"access_token":"at-2","refresh_token":"rt-2"})"},
       false,
       kKept,
       "HTTP 401",
       testing::ScriptedAnswer{.status = 401,
                               .body = "<html><title>401 Authorization Required</title></html>",
                               .headers = {{"Content-Type", "text/html"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store outlives a row, so each one starts again from the same pair and a zero count of
    // clears.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    tokens_.clears = 0;
    // The store's hook takes no argument, so the row's function is wrapped together with the
    // store. Rows without one set the hook to null.
    tokens_.on_lock = c.on_lock ? std::function<void()>([&] { c.on_lock(tokens_); }) : nullptr;
    ASSERT_TRUE(svc().Reset());
    testing::ScriptedAnswer first =
        c.first.value_or(testing::ScriptedAnswer{.status = 401, .body = R"({"error":"token expired"})"});
    first.method = "POST";
    first.path = kOp;
    // The operation has two answers in line: the 401 (or the row's own first answer), then a 200
    // for the repeat. Where no repeat is due the 200 stays unused, and the count of requests below
    // shows it.
    ASSERT_TRUE(svc().Script(first));
    ASSERT_TRUE(svc().Script("POST", kOp, 200, "{}"));
    testing::ScriptedAnswer refresh = c.refresh;
    refresh.method = "POST";
    refresh.path = kRefresh;
    // The refresh is scripted even in the rows that expect none, so one sent by mistake would be
    // answered and show up in the count.
    ASSERT_TRUE(svc().Script(refresh));

    auto st = client().RenamePasskey("k", "Laptop key");
    // The hook refers to this row's case, so it is dropped as soon as the call is over.
    tokens_.on_lock = nullptr;
    const auto ops = svc().RequestsTo(kOp);
    const auto refreshes = svc().RequestsTo(kRefresh);
    // A refresh is due only when the service itself said 401 and the stored pair was still the one
    // the request had used. A row with its own first answer or with a hook breaks one of these
    // conditions.
    const bool asked = !c.first && !c.on_lock;
    // One refresh at most, whatever its outcome: the "closed unanswered" row has two closes
    // scripted and still expects a single recorded request.
    ASSERT_EQ(refreshes.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"rt-1"})");
      // The refresh token in the body is the only credential of this request; the access token
      // that was just refused must not go along.
      EXPECT_EQ(refreshes[0].Header("authorization"), "");
      EXPECT_EQ(refreshes[0].Header("content-type"), "application/json");
    }
    switch (c.tokens) {
      case kReplaced:
        // The exact new pair is not compared here; the repeated request's header is checked
        // against the store further down.
        EXPECT_NE(tokens_.Get(), (models::TokenPair{"at-1", "rt-1"}));
        break;
      case kKept:
        EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-1", "rt-1"}));
        // The pair alone would not show a store that was cleared and then filled again, so the
        // clears are counted too.
        EXPECT_EQ(tokens_.clears, 0);
        break;
      case kDeleted:
        EXPECT_FALSE(tokens_.Get());
        break;
    }
    if (c.want.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      ASSERT_EQ(ops.size(), 2u);
      // The repeat must use the token now in the store: after the "fresh pair" row that is "Bearer
      // at-2". An empty store gives "Bearer " and a failed comparison instead of a read of a
      // missing value.
      EXPECT_EQ(ops[1].Header("authorization"), "Bearer " + tokens_.Get().value_or(models::TokenPair{}).AccessToken);
      // The repeat sends the same body again, so the request's content has to survive the first
      // attempt.
      EXPECT_EQ(ops[1].body, ops[0].body);
      continue;
    }
    ASSERT_FALSE(st);
    // Without renewed tokens the operation is not repeated, although a 200 is waiting for it.
    EXPECT_EQ(ops.size(), 1u);
    const core::Error& err = st.error();
    EXPECT_EQ(IsTerminalAuthError(err), c.terminal) << err.Message();
    // A refused refresh hands back the operation's own 401, not the refresh's status: the row with
    // a 410 still ends in "token expired" and status 401.
    EXPECT_EQ(IsServiceStatus(err, 401), c.terminal) << err.Message();
    // The ellipsis marks a text whose tail varies, such as a transport's own words. It takes more
    // than one byte in UTF-8, so its real size is cut off before the prefix is compared.
    if (c.want.ends_with("…")) {
      EXPECT_TRUE(err.Message().starts_with(c.want.substr(0, c.want.size() - std::string("…").size())))
          << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.want);
    }
    // The other failing rows keep the first answer's StatusError; only an error that starts with
    // the renewal text must have lost it.
    if (err.Message().starts_with(renew)) {
      EXPECT_TRUE(err.Is(kErrAccessNotRenewed));
      EXPECT_EQ(AsStatusError(err), nullptr) << "the first answer's status travels on";
    }
  }
}

// The hook replaces the pair at the moment the lock is taken, after the 401 has arrived. The
// client has to look at the store again under the lock and, finding another pair, repeat the
// request without a refresh.
TEST_F(Engine, RefreshSkippedWhenAnotherProcessRefreshedFirst) {
  tokens_.on_lock = [this] { tokens_.tokens = models::TokenPair{"at-3", "rt-3"}; };
  ASSERT_TRUE(svc().Script("GET", "/api/v1/account", 401, "{}"));
  ASSERT_TRUE(svc().Script("GET", "/api/v1/account", 200, R"({"id":"u7"})"));
  auto acct = client().GetAccount();
  ASSERT_TRUE(acct) << acct.error().Message();
  EXPECT_EQ(acct->ID, "u7");
  EXPECT_TRUE(svc().RequestsTo("/api/v1/auth/refresh").empty());
  auto ops = svc().RequestsTo("/api/v1/account");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].Header("authorization"), "Bearer at-3");
  // Looking at the store again and deciding against the refresh happen under a single lock.
  EXPECT_EQ(tokens_.locks, 1);
}

// GetVersion sends no tokens, so its 401 says nothing about them and goes straight to the caller.
TEST_F(Engine, UnauthenticatedRequestIsNotRefreshed) {
  ASSERT_TRUE(svc().Script("GET", "/api/v1/version", 401, R"({"error":"invalid credentials"})"));
  auto v = client().GetVersion();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "invalid credentials");
  // All requests are counted, not just those to one path, so neither a refresh nor a repeat can
  // slip by.
  EXPECT_EQ(svc().Requests().size(), 1u);
  EXPECT_EQ(tokens_.locks, 0);
}

TEST_F(Engine, PreRefreshStartsOnceInTheBackground) {
  // With 45 s left the token still works but is close enough to its end for an early refresh; the
  // token with 3600 s left in a later test is not.
  const std::string old_access = JwtExpiringIn(45);
  tokens_.tokens = models::TokenPair{old_access, "rt-1"};
  // The 2 s delay holds the refresh open while the ten calls run. If it were answered sooner,
  // later calls would carry at-new and the header check would fail.
  ASSERT_TRUE(svc().Script({.method = "POST",
                            .path = "/api/v1/auth/refresh",
                            .status = 200,
                            .body = R"({"access_token":"at-new","refresh_token":"rt-new"})",
                            .delay_ms = 2000}));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client().GetServers());
  // The new pair is stored in the background, so the checks below must wait for that work to end.
  client().WaitForPreRefresh();

  EXPECT_EQ(svc().RequestsTo("/api/v1/auth/refresh").size(), 1u);
  const auto ops = svc().RequestsTo("/api/v1/servers");
  ASSERT_EQ(ops.size(), 10u);
  // Each call went out with the old token, so none of them waited for the refresh.
  for (const auto& r : ops) EXPECT_EQ(r.Header("authorization"), "Bearer " + old_access);
  EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-new", "rt-new"}));
}

TEST_F(Engine, TokenExpiredLongAgoPreRefreshes) {
  // The earliest expiry there is: long past, so a refresh starts (the
  // time left must not be computed by a subtraction that overflows).
  const std::string payload = R"({"exp":-9223372036854775808})";
  // Only the middle part is real. The "h" and "s" around it are fillers, so the expiry has to be
  // found without decoding a header or checking a signature.
  tokens_.tokens = models::TokenPair{"h." +
                                         core::Base64URLEncode(std::span<const uint8_t>(
                                             reinterpret_cast<const uint8_t*>(payload.data()), payload.size())) +
                                         ".s",
                                     "rt-1"};
  ASSERT_TRUE(svc().Script("GET", "/api/v1/servers", 200, R"({"servers":[]})"));
  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"at-2","refresh_token":"rt-2"})"));
  ASSERT_TRUE(client().GetServers());
  client().WaitForPreRefresh();
  EXPECT_EQ(svc().RequestsTo("/api/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-2", "rt-2"}));
}

TEST_F(Engine, TokensThatAreNotExpiringJwtsNeverPreRefresh) {
  const auto b64 = [](std::string_view s) {
    return core::Base64URLEncode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  // The tokens fail at different steps: no parts, a payload that is not base64url, an expiry of
  // zero, none at all, one that is a string, and JSON that is no object. The last is a sound JWT
  // with an hour left. Zero counts as no expiry, unlike the hugely negative one in the test above.
  const std::string tokens[] = {
      "opaque-token",
      "a.!!!.c",
      "a." + b64(R"({"exp":0})") + ".c",
      "a." + b64(R"({"sub":"x"})") + ".c",
      "a." + b64(R"({"exp":"soon"})") + ".c",
      "a." + b64("[1]") + ".c",
      JwtExpiringIn(3600),
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t);
    tokens_.tokens = models::TokenPair{t, "rt-1"};
    ASSERT_TRUE(svc().Reset());
    ASSERT_TRUE(client().GetServers());
    // Without this wait a refresh started by mistake might not have arrived yet, and the check
    // would pass too early.
    client().WaitForPreRefresh();
    EXPECT_TRUE(svc().RequestsTo("/api/v1/auth/refresh").empty());
  }
}

TEST_F(Engine, BadAnswersGiveErrorsAndLeaveTokensAlone) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    // Looked for anywhere in the error's text; for a status of 400 or above it must be the whole
    // text.
    std::string want;  // "" when the call must succeed
    std::vector<std::string> mfa = {};
  } cases[] = {
      {"wrong member type", 200, R"({"api_version":5})", "api_version"},
      {"truncated", 200, R"({"api_version":"1.4)", "not JSON (HTTP 200, application/json)"},
      {"not an object", 200, "[1,2]", "array"},
      {"empty body is the zero record", 200, "", ""},
      // No request of the client's is conditional: a 304 points nowhere.
      {"not modified", 304, "", "unexpected status (HTTP 304)"},
      {"error text from the body",
       401,
       R"({"error":"invalid credentials","mfa_methods":["totp"]})",
       "invalid credentials",
       {"totp"}},
      {"non-JSON error body", 400, "oops", "HTTP 400"},
      {"HTML gateway page", 502, "<html><body>Bad Gateway</body></html>", "HTTP 502"},
      {"error member of the wrong type", 500, R"({"error":7})", "HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc().Reset());
    ASSERT_TRUE(svc().Script("GET", "/api/v1/version", c.status, c.body));
    auto v = client().GetVersion();
    if (c.want.empty()) {
      ASSERT_TRUE(v) << v.error().Message();
      // An empty body with a 200 is not an error: the record keeps its default values.
      EXPECT_EQ(*v, models::VersionInfo{});
      continue;
    }
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().Message().find(c.want), std::string::npos) << v.error().Message();
    // Only these statuses travel as a StatusError; the 304 and the unreadable 200s have error
    // types of their own.
    if (c.status >= 400) {
      const StatusError* se = AsStatusError(v.error());
      ASSERT_NE(se, nullptr);
      EXPECT_EQ(se->Code, c.status);
      EXPECT_EQ(se->MFAMethods, c.mfa);
      EXPECT_EQ(v.error().Message(), c.want);
    }
  }

  // A connect answer without most members decodes to an empty record (the
  // connect command refuses it later); gzip is decoded.
  ASSERT_TRUE(svc().Reset());
  // The unknown member holds an array, which must be skipped without upsetting the members that
  // are known.
  ASSERT_TRUE(svc().Script(
      {.method = "POST", .path = "/api/v1/connect", .body = R"({"connection_id":"c-1","unknown":[1]})", .gzip = true}));
  auto r = client().Connect({.PublicKey = "pk"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ConnectionID, "c-1");
  EXPECT_EQ(r->ServerEndpoint, "");
  EXPECT_EQ(svc().Requests().at(0).Header("accept-encoding"), "gzip");

  // The store is not reset between the rows, so these counts cover every call above, the 401 among
  // them.
  EXPECT_EQ(tokens_.saves, 0);
  EXPECT_EQ(tokens_.clears, 0);
}

// A success answer that is not JSON (a captive portal's page, a body cut
// short) is said in the user's terms with its status and content type; the
// parser's words are kept apart, never in the text.
TEST_F(Engine, AnAnswerThatIsNotJSONIsSaidInTheUsersTerms) {
  // Builds the full sentence around the status and media type, so a row names only the part that
  // differs.
  const auto said = [](std::string_view what) {
    return fmt::format("the service's answer was not JSON ({}); a captive portal or proxy may be in the way", what);
  };
  struct Case {
    const char* name;
    int status;
    std::string body, content_type;  // content type "": the service's application/json
    std::string want;
  };
  // The first row loses its charset parameter. In the last one the bytes of the accented letter
  // are dropped and the rest closes up, so the type reads "text/html".
  const Case cases[] = {
      {"a captive portal", 200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html; charset=utf-8",
       said("HTTP 200, text/html")},
      {"a body cut short", 200, R"({"api_version":"1.4)", "", said("HTTP 200, application/json")},
      {"a content type that is not ASCII", 200, "<p>", "text/h\u00e9tml", said("HTTP 200, text/html")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc().Reset());
    std::map<std::string, std::string> headers;
    // Without an entry of its own the answer keeps the service's default content type, which the
    // second row relies on.
    if (!c.content_type.empty()) headers["Content-Type"] = c.content_type;
    // The wildcard method and a count of 0 leave this answer in place for whatever method the
    // client uses and however often it asks.
    ASSERT_TRUE(svc().Script({.method = "*",
                              .path = "/api/v1/version",
                              .status = c.status,
                              .body = c.body,
                              .headers = headers,
                              .count = 0}));
    ASSERT_TRUE(svc().Script({.method = "*",
                              .path = "/api/v1/auth/webauthn/begin",
                              .status = c.status,
                              .body = c.body,
                              .headers = headers,
                              .count = 0}));
    // A decoded record and raw JSON handed on alike.
    for (const auto& err : {client().GetVersion().error(), client().WebAuthnBegin("tmp").error()}) {
      EXPECT_EQ(err.Message(), c.want);
      const NotJSONAnswer* answer = err.As<NotJSONAnswer>();
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->Code, c.status);
      // The parser's words are in Detail, and the exact comparison of the message above shows that
      // they did not reach the user's text.
      EXPECT_TRUE(answer->Detail.starts_with("json: ")) << answer->Detail;
    }
  }
}

// A request can be ended by its deadline or by its stop token, and each has its own sentinel. Both
// answers are held back for 10 s, so neither call can end by being answered in time.
TEST_F(Engine, DeadlineAndCancellationEndARequest) {
  ASSERT_TRUE(svc().Script({.method = "GET", .path = "/api/v1/whoami", .status = 200, .delay_ms = 10000}));
  const auto start = Clock::now();
  auto r = client().WhoAmICtx(Context::WithTimeout(std::chrono::milliseconds(300)));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("request failed: context deadline exceeded")) << r.error().Message();
  // The bound lies well above the 300 ms deadline, to allow for a slow machine, but below the 10 s
  // delay, so passing it means the call did not wait for the answer.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));

  ASSERT_TRUE(svc().Script({.method = "GET", .path = "/api/v1/version", .status = 200, .delay_ms = 10000}));
  std::stop_source stop;
  // The thread uses `stop` by reference. It is declared after it and so is joined before it is
  // destroyed, also when an assertion leaves the test early.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  // With no deadline given, the stop token is the caller's only limit on this request.
  auto v = client().GetVersionCtx(Context{std::nullopt, stop.get_token()});
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().Is(kErrCanceled)) << v.error().Message();
}

// The gaps between the arrivals of four connect attempts hold the pauses
// 200 ms, 1 s and 3 s in that order (lower bounds only: a loaded machine
// only makes them longer).
void ExpectConnectPauses(const std::vector<testing::RecordedRequest>& reqs) {
  // The three gaps read below need exactly four arrivals. A failure here leaves only this helper,
  // not the test that called it.
  ASSERT_EQ(reqs.size(), 4u);
  std::vector<int64_t> gaps;
  // Each gap is an arrival less the one before: arrivals at 0, 210, 1230 and 4250 ms give 210,
  // 1020 and 3020, which pass.
  for (size_t i = 1; i < reqs.size(); ++i) gaps.push_back(reqs[i].time_ms - reqs[i - 1].time_ms);
  EXPECT_GE(gaps[0], 200);
  EXPECT_GE(gaps[1], 1000);
  EXPECT_GE(gaps[2], 3000);
  EXPECT_LT(gaps[0], gaps[2]) << "the pauses grow";
}

TEST_F(Engine, ConnectRetriesServerErrorsWithPauses) {
  // Three 503s use up all three pauses, so the success comes on the fourth and last attempt.
  ASSERT_TRUE(svc().Script({.method = "POST", .path = "/api/v1/connect", .status = 503, .body = "{}", .count = 3}));
  ASSERT_TRUE(svc().Script("POST", "/api/v1/connect", 200, R"({"connection_id":"c-4"})"));
  const auto start = Clock::now();
  auto r = client().Connect({.PublicKey = "pk", .PSKMode = true});
  const auto took = Clock::now() - start;
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ConnectionID, "c-4");
  EXPECT_EQ(svc().Requests().size(), 4u);
  // The pauses add up to 4200 ms, which the whole call must take at least.
  EXPECT_GE(took, std::chrono::milliseconds(200 + 1000 + 3000));
  ExpectConnectPauses(svc().Requests());

  // An answer about the account ends it at once.
  ASSERT_TRUE(svc().Reset());
  ASSERT_TRUE(svc().Script("POST", "/api/v1/connect/multihop", 402, R"({"error":"no VPN plan"})"));
  auto m = client().ConnectMultiHop({.PublicKey = "pk", .ExitCountry = "CH"});
  ASSERT_FALSE(m);
  ASSERT_NE(AsStatusError(m.error()), nullptr);
  EXPECT_EQ(AsStatusError(m.error())->Code, 402);
  // A single request shows that the 402 was not retried, while a 503 is.
  EXPECT_EQ(svc().Requests().size(), 1u);
}

TEST_F(Engine, ConnectRetriesTransportFailuresAndReturnsTheLast) {
  // Every attempt loses its connection before an answer: four attempts with
  // the same pauses, then the transport error of the last one.
  ASSERT_TRUE(svc().Script({.method = "POST", .path = "/api/v1/connect", .count = 0, .close = true}));
  auto r = client().Connect({.PublicKey = "pk"});
  ASSERT_FALSE(r);
  // No answer ever arrived, so there is no status to report.
  EXPECT_EQ(AsStatusError(r.error()), nullptr) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("request failed: ")) << r.error().Message();
  ExpectConnectPauses(svc().Requests());
}

}  // namespace
}  // namespace veltra::api

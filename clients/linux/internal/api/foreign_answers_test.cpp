// Answers that do not come from the service's API as it stands: redirects
// (an API that moved, a misrouted proxy) and the HTML pages of proxies,
// CDNs and maintenance pages in front of it. None may pass for success,
// sign the user out or end the session.
#include <functional>

#include "api/client_testing.h"

namespace veltra::api {
namespace {

using testutil::ServiceTest;

constexpr const char* kHeartbeat = "/api/v1/connect/c-1/heartbeat";
constexpr const char* kRefresh = "/api/v1/auth/refresh";
constexpr const char* kHtml = "<html><body><h1>Moved</h1></body></html>";

class ForeignAnswers : public ServiceTest {
 protected:
  // Every request to `path` is answered so.
  void Answer(const char* method, const char* path, int status, std::string body,
              std::map<std::string, std::string> headers) {
    ASSERT_TRUE(svc().Script({.method = method,
                              .path = path,
                              .status = status,
                              .body = std::move(body),
                              .headers = std::move(headers),
                              .count = 0}));
  }
};

TEST_F(ForeignAnswers, RedirectsAreErrorsOfTheirOwnAndNeverFollowed) {
  struct Redirect {
    int status;
    std::string location;  // some of them lead back to this very service
    std::string want;
  };
  const Redirect redirects[] = {
      {301, "https://other.example/api/v1/connect/c-1/heartbeat", "unexpected redirect (HTTP 301 to other.example)"},
      {302, "/api/v1/servers", "unexpected redirect (HTTP 302)"},
      {307, svc().AddressOrigin() + "/api/v1/servers", "unexpected redirect (HTTP 307 to 127.0.0.1)"},
      {308, "//user:secret@other.example:8443/x", "unexpected redirect (HTTP 308 to other.example)"},
  };
  struct Op {
    const char* name;
    const char* method;
    const char* path;
    std::function<core::Status(Client&)> call;
  };
  const Op ops[] = {
      {"heartbeat", "POST", kHeartbeat, [](Client& c) { return c.Heartbeat("c-1"); }},
      {"disconnect", "DELETE", "/api/v1/connect/c-1", [](Client& c) { return c.Disconnect("c-1"); }},
      {"settings", "PUT", "/api/v1/account/settings",
       [](Client& c) {
         return c.UpdateSettings({{"kill_switch", core::Json(true)}});
       }},
      {"remove device", "DELETE", "/api/v1/account/devices/d-1", [](Client& c) { return c.RemoveDevice("d-1"); }},
  };
  const auto expect_redirect = [](const core::Error& err, const Redirect& r) {
    EXPECT_EQ(err.Message(), r.want);
    const RedirectAnswer* answer = err.As<RedirectAnswer>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Code, r.status);
    EXPECT_EQ(AsStatusError(err), nullptr);
    EXPECT_FALSE(IsTerminalAuthError(err));
  };
  for (const auto& r : redirects) {
    SCOPED_TRACE(r.status);
    const std::map<std::string, std::string> headers = {{"Content-Type", "text/html"}, {"Location", r.location}};
    for (const auto& op : ops) {
      SCOPED_TRACE(op.name);
      ASSERT_TRUE(svc().Reset());
      Answer(op.method, op.path, r.status, kHtml, headers);
      auto st = op.call(client());
      ASSERT_FALSE(st);
      expect_redirect(st.error(), r);
      EXPECT_EQ(svc().Requests().size(), 1u) << "followed";
    }

    // Connect: no further attempt.
    ASSERT_TRUE(svc().Reset());
    Answer("POST", "/api/v1/connect", r.status, kHtml, headers);
    auto conn = client().Connect({.PublicKey = "pk"});
    ASSERT_FALSE(conn);
    expect_redirect(conn.error(), r);
    EXPECT_EQ(svc().Requests().size(), 1u);

    // The refresh: no verdict, the tokens stay.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    tokens_.clears = 0;
    ASSERT_TRUE(svc().Reset());
    Answer("POST", kHeartbeat, 401, R"({"error":"token expired"})", {});
    Answer("POST", kRefresh, r.status, kHtml, headers);
    auto hb = client().Heartbeat("c-1");
    ASSERT_FALSE(hb);
    EXPECT_EQ(hb.error().Message(), "could not renew the access token: " + r.want);
    EXPECT_FALSE(IsTerminalAuthError(hb.error()));
    EXPECT_EQ(svc().RequestsTo(kRefresh).size(), 1u);
    EXPECT_EQ(tokens_.clears, 0);
    EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-1", "rt-1"}));
  }
}

// The Location's host is a server's text: only printable ASCII of it is
// shown, at most 64 characters, and never the user or the port.
TEST_F(ForeignAnswers, TheRedirectNamesOnlyTheLocationsHost) {
  const auto said = [](std::string_view host) {
    return host.empty() ? std::string("unexpected redirect (HTTP 301)")
                        : fmt::format("unexpected redirect (HTTP 301 to {})", host);
  };
  const std::string long_host = std::string(100, 'a') + ".example";
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://Other.Example?next=/api", said("Other.Example")},
      {"https://[2001:db8::1]:8443/api/v1/version", said("[2001:db8::1]")},
      {"https://ops@other.example", said("other.example")},
      {"https://oth\u00e9r.example/", said("othr.example")},
      {"https://" + long_host + "/", said(long_host.substr(0, 64))},
      {"other.example/api/v1/version", said("")},
      {"mailto:ops@other.example", said("")},
      {"https:///api/v1/version", said("")},
      {"", said("")},  // no Location at all
  };
  for (const auto& [location, want] : cases) {
    SCOPED_TRACE(location);
    ASSERT_TRUE(svc().Reset());
    std::map<std::string, std::string> headers;
    if (!location.empty()) headers["Location"] = location;
    Answer("GET", "/api/v1/version", 301, "", headers);
    auto v = client().GetVersion();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), want);
  }
}

// A body that does not parse as JSON at all, whatever its media type, is a
// page in front of the API: its status stays, but it neither signs the
// user out nor ends the session. An empty body or any JSON is the
// service's own answer.
TEST_F(ForeignAnswers, PagesInFrontOfTheAPIAreNotTheServicesWord) {
  struct Case {
    int status;
    const char* media_type;
    const char* body;
    bool kept;      // the refresh answered so keeps the tokens: exactly the pages
    bool terminal;  // a heartbeat answered so ends the session
    const char* want;
  };
  const Case cases[] = {
      {403, "application/json", "<html><body><h1>403 Forbidden</h1></body></html>", true, false, "HTTP 403"},
      {401, "text/html", "<html><title>401 Authorization Required</title></html>", true, false, "HTTP 401"},
      {404, "text/html; charset=utf-8", "<!DOCTYPE html><h1>Down for maintenance</h1>", true, false, "HTTP 404"},
      {405, "text/plain", "Method Not Allowed", true, false, "HTTP 405"},
      {401, "application/json", R"({"error":)", true, false, "HTTP 401"},
      {503, "text/html", "<html>maintenance</html>", true, false, "HTTP 503"},
      // The service's own answers, as before.
      {401, "application/json", R"({"error":"invalid refresh token"})", false, true, "invalid refresh token"},
      {403, "text/html", R"({"error":"subscription ended"})", false, true, "subscription ended"},
      {402, "application/json", "", false, true, "HTTP 402"},
      {403, "application/json", "[]", false, true, "HTTP 403"},
      {401, "application/json", R"("expired")", false, true, "HTTP 401"},
      {404, "application/json", "{}", false, false, "HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.status, c.media_type, c.body));
    const std::map<std::string, std::string> headers = {{"Content-Type", c.media_type}};

    // The refresh.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    tokens_.clears = 0;
    ASSERT_TRUE(svc().Reset());
    Answer("POST", kHeartbeat, 401, R"({"error":"token expired"})", {});
    Answer("POST", kRefresh, c.status, c.body, headers);
    ASSERT_FALSE(client().Heartbeat("c-1"));
    ASSERT_EQ(svc().RequestsTo(kRefresh).size(), 1u);
    EXPECT_EQ(tokens_.clears, c.kept ? 0 : 1);
    if (c.kept) {
      EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-1", "rt-1"}));
    }

    // A heartbeat. The service's 401 asks for a refresh, refused here; a
    // page's 401 asks for none.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    tokens_.clears = 0;
    ASSERT_TRUE(svc().Reset());
    Answer("POST", kHeartbeat, c.status, c.body, headers);
    Answer("POST", kRefresh, 401, R"({"error":"invalid refresh token"})", {});
    const bool refreshed = c.status == 401 && !c.kept;
    auto hb = client().Heartbeat("c-1");
    ASSERT_FALSE(hb);
    EXPECT_EQ(IsTerminalAuthError(hb.error()), c.terminal);
    EXPECT_EQ(hb.error().Message(), c.want);
    const StatusError* se = AsStatusError(hb.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->Code, c.status);
    EXPECT_EQ(se->ForeignBody, c.kept);
    EXPECT_EQ(svc().RequestsTo(kRefresh).size(), refreshed ? 1u : 0u);
    EXPECT_EQ(tokens_.clears, refreshed ? 1 : 0);
  }
}

}  // namespace
}  // namespace veltra::api

// Each operation against the test service: the request the service saw
// (method, path, body, authentication) and the value the client returned.
#include <functional>

#include "api/client_testing.h"
#include "crypto/login_hash.h"
#include "crypto/mailkeys.h"

namespace veltra::api {
namespace {

using testutil::ServiceTest;

// Flattens a result into one string, so that a single table can compare operations of different
// return types. A failed call yields "error: " and its message, which then shows up in the
// mismatch.
template <class T>
std::string Show(const core::Result<T>& r) {
  if (!r) return "error: " + r.error().Message();
  // The branch is picked at compile time from T. A type that matches none of the named ones falls
  // through to the last branch and needs a ToJson overload.
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return std::to_string(*r);
  } else if constexpr (std::is_same_v<T, std::vector<models::ServerInfo>> ||
                       std::is_same_v<T, std::vector<models::DeviceInfo>>) {
    std::string out;
    // Each element is closed by ";", so an empty list gives an empty string and a list of one
    // gives "{...};".
    for (const auto& e : *r) out += models::Dump(e) + ";";
    return out;
  } else {
    return core::DumpJson(ToJson(*r));
  }
}
// A status carries no value to print, so success becomes the fixed word "ok", which rows such as
// "disconnect" expect.
inline std::string Show(const core::Status& s) { return s ? "ok" : "error: " + s.error().Message(); }

// One row of the table: the answer to script, the call to make, and what must be seen on both
// sides of it.
struct OpCase {
  const char* name;
  const char* method;
  const char* path;       // as the service must see it
  const char* answer;     // body of the scripted 200 answer
  // nullptr and the text "null" differ: nullptr expects an empty body and no content type, while
  // the heartbeat row expects the four bytes null sent as JSON.
  const char* want_body;  // request body; nullptr for none
  // True expects "Bearer at-1", the token the loop stores before each call. False expects no
  // authorization header, although that token is in the store.
  bool auth;
  // A std::function rather than a plain function pointer, because the "passkey finish raw" row
  // captures raw_attestation.
  std::function<std::string(Client&)> call;
  std::string want;
};

class Operations : public ServiceTest {};

// Runs every row through the same steps: store tokens, reset the service, script one answer, call,
// then compare the returned value and the single request recorded.
TEST_F(Operations, RequestsAndResults) {
  // Serves both as the scripted answer and as the expected result, so it has to be written as the
  // client dumps it: same key order, no blanks.
  const std::string canary =
      R"({"statement":"s","date":"2026-12-01","next_update":"2026-12-31","sig_algo":"SLH-DSA-SHA2-256s",)"
      R"("signature":"c2ln","public_key":"a2V5"})";
  // Raw JSON is passed on byte for byte, blanks and number spellings kept.
  const std::string raw_options = R"({ "publicKey" : {"challenge":"Y2g","timeout":6.0e4} })";
  // The blank before the colon and the 1.50 are there to expose a parse and re-dump, which need
  // not keep either. The expected request body repeats this text unchanged inside "attestation".
  const std::string raw_attestation = R"({"id" :"cred", "response":{"n":1.50}})";

  // Some rows hold c_str() pointers into canary and raw_options, so those strings must outlive the
  // table and stay unmodified.
  const OpCase cases[] = {
      {"servers", "GET", "/api/v1/servers",
       R"({"servers":[{"id":"de-1","location":"de","load":0.5,"extra":1}],"count":1})", nullptr, true,
       [](Client& c) { return Show(c.GetServers()); },
       R"({"id":"de-1","location":"de","city":"","load":0.5,"active_peers":0,"pq_enabled":false,)"
       R"("p2p_enabled":false,"online":false,"public_ip":"","obfuscation_port":0};)"},
      {"whoami", "GET", "/api/v1/whoami", R"({"ip":"198.51.100.4","country":"NL"})", nullptr, false,
       [](Client& c) { return Show(c.WhoAmICtx(Context::WithTimeout(std::chrono::seconds(5)))); },
       R"({"ip":"198.51.100.4","country":"NL"})"},
      {"version", "GET", "/api/v1/version", R"({"api_version":"1","min_client_version":"0.9"})", nullptr, false,
       [](Client& c) { return Show(c.GetVersion()); },
       R"({"api_version":"1","min_client_version":"0.9","latest_client_version":""})"},
      {"version ctx", "GET", "/api/v1/version", R"({"latest_client_version":"1.2"})", nullptr, false,
       [](Client& c) { return Show(c.GetVersionCtx({})); },
       R"({"api_version":"","min_client_version":"","latest_client_version":"1.2"})"},
      {"canary", "GET", "/api/v1/canary", canary.c_str(), nullptr, false,
       [](Client& c) { return Show(c.GetWarrantCanary()); }, canary},
      {"connect", "POST", "/api/v1/connect", R"({"connection_id":"c-9","server_endpoint":"203.0.113.1:51820"})",
       R"({"public_key":"pk","device_name":"box","platform":"linux","psk_mode":true})", true,
       [](Client& c) {
         auto r = c.Connect({.PublicKey = "pk", .DeviceName = "box", .Platform = "linux", .PSKMode = true});
         return r ? r->ConnectionID + " " + r->ServerEndpoint : "error: " + r.error().Message();
       },
       "c-9 203.0.113.1:51820"},
      {"multihop", "POST", "/api/v1/connect/multihop", R"({"connection_id":"m-1","hops":3,"exit_country":"CH"})",
       R"({"public_key":"pk","device_name":"box","platform":"linux","exit_country":"CH","obfuscation":false,)"
       R"("psk_mode":false})",
       true,
       [](Client& c) {
         auto r = c.ConnectMultiHop(
             {.PublicKey = "pk", .DeviceName = "box", .Platform = "linux", .ExitCountry = "CH", .Obfuscation = false});
         return r ? r->ConnectionID + " " + std::to_string(r->Hops) : "error: " + r.error().Message();
       },
       "m-1 3"},
      {"disconnect", "DELETE", "/api/v1/connect/c-1", "", nullptr, true,
       [](Client& c) { return Show(c.Disconnect("c-1")); }, "ok"},
      {"disconnect ctx escapes", "DELETE", "/api/v1/connect/a%2Fb%3F", "", nullptr, true,
       [](Client& c) { return Show(c.DisconnectCtx(Context::WithTimeout(std::chrono::seconds(5)), "a/b?")); }, "ok"},
      {"heartbeat sends null", "POST", "/api/v1/connect/c-1/heartbeat", "", "null", true,
       [](Client& c) { return Show(c.Heartbeat("c-1")); }, "ok"},
      {"account", "GET", "/api/v1/account", R"({"id":"u1","veltra_plan":"pro","settings":{"kill_switch":true}})",
       nullptr, true,
       [](Client& c) {
         // Checks values reached through the decoded struct: the answer's plan "pro" must come out
         // of PlanName() as "Veltra Pro", and the nested kill_switch as "ks".
         auto r = c.GetAccount();
         return r ? r->ID + " " + r->PlanName() + " " + (r->Settings.KillSwitch ? "ks" : "-")
                  : "error: " + r.error().Message();
       },
       "u1 Veltra Pro ks"},
      {"devices", "GET", "/api/v1/account/devices",
       R"({"devices":[{"id":"d1","name":"laptop","platform":"linux","last_seen":"x"}],"count":1})", nullptr, true,
       [](Client& c) { return Show(c.ListDevices()); },
       R"({"id":"d1","name":"laptop","platform":"linux","last_seen":"x"};)"},
      {"remove device slash", "DELETE", "/api/v1/account/devices/dev%2F1", "", nullptr, true,
       [](Client& c) { return Show(c.RemoveDevice("dev/1")); }, "ok"},
      {"remove device dot-dot stays one segment", "DELETE", "/api/v1/account/devices/%2E%2E", "", nullptr, true,
       [](Client& c) { return Show(c.RemoveDevice("..")); }, "ok"},
      {"sign out all", "POST", "/api/v1/account/devices/signout-all", R"({"devices_removed":3})", "{}", true,
       [](Client& c) { return Show(c.SignOutAllDevices()); }, "3"},
      {"settings in lexical order", "PUT", "/api/v1/account/settings", "{}",
       R"({"dns_blocking":false,"favorite_servers":["de-1"],"kill_switch":true})", true,
       [](Client& c) {
         // The keys are passed as kill_switch, favorite_servers, dns_blocking, but the body must
         // list them alphabetically, starting with dns_blocking.
         return Show(c.UpdateSettings(
             {{"kill_switch", true}, {"favorite_servers", core::Json::array({"de-1"})}, {"dns_blocking", false}}));
       },
       "ok"},
      {"passkey begin raw", "POST", "/api/v1/account/webauthn/register/begin", raw_options.c_str(), "{}", true,
       [](Client& c) { return Show(c.PasskeyRegisterBegin()); }, raw_options},
      {"passkey finish raw", "POST", "/api/v1/account/webauthn/register/finish", "{}",
       R"({"attestation":{"id" :"cred", "response":{"n":1.50}},"name":"Key \"A\""})", true,
       [&](Client& c) { return Show(c.PasskeyRegisterFinish(raw_attestation, "Key \"A\"")); }, "ok"},
      {"passkeys", "GET", "/api/v1/account/webauthn/credentials",
       R"({"credentials":[{"id":"k","name":"n","created_at":"t"}],"count":1,"limit":10})", nullptr, true,
       [](Client& c) { return Show(c.ListPasskeys()); },
       R"({"credentials":[{"id":"k","name":"n","created_at":"t"}],"count":1,"limit":10})"},
      {"passkey remove", "POST", "/api/v1/account/webauthn/remove", "{}", R"({"credential_id":"k/1"})", true,
       [](Client& c) { return Show(c.RemovePasskey("k/1")); }, "ok"},
      {"passkey rename", "POST", "/api/v1/account/webauthn/rename", "{}", R"({"credential_id":"k","name":"Work"})",
       true, [](Client& c) { return Show(c.RenamePasskey("k", "Work")); }, "ok"},
      {"totp setup", "POST", "/api/v1/account/totp/setup", R"({"secret":"S3","uri":"otpauth://x"})", "{}", true,
       [](Client& c) { return Show(c.TOTPSetup()); }, R"({"secret":"S3","uri":"otpauth://x"})"},
      {"totp verify", "POST", "/api/v1/account/totp/verify", "{}", R"({"code":"123456"})", true,
       [](Client& c) { return Show(c.TOTPVerify("123456")); }, "ok"},
      {"totp disable is a delete with a body", "DELETE", "/api/v1/account/totp", "", R"({"code":"654321"})", true,
       [](Client& c) { return Show(c.TOTPDisable("654321")); }, "ok"},
      {"billing", "GET", "/api/v1/billing/status", R"({"status":"active","plan":"bundle_yearly"})", nullptr, true,
       [](Client& c) { return Show(c.GetBillingStatus()); },
       R"({"status":"active","plan":"bundle_yearly","payment_method":"","current_period_end":""})"},
      {"checkout", "POST", "/api/v1/billing/stripe/checkout", R"({"url":"https://pay.example/s/1"})",
       R"({"plan":"vpn_standalone_monthly"})", true,
       [](Client& c) { return Show(c.CreateCheckout("vpn_standalone_monthly")); }, "https://pay.example/s/1"},
      {"recovery start normalises", "POST", "/api/v1/auth/recovery/start", R"({"key_id":"k","recovery_token":"r"})",
       R"({"email":"user@example.com"})", false,
       [](Client& c) {
         auto r = c.RecoveryStart("  User@Example.COM ");
         return r ? r->KeyId + " " + r->RecoveryToken : "error: " + r.error().Message();
       },
       "k r"},
      {"mail keys upload", "POST", "/api/v1/account/keys/initialize", "{}",
       R"({"key_id":"id","dh_pub":"dp","dh_priv":"dv","mlkem_pub":"mp","mlkem_priv":"mv","sent_key":"sk",)"
       R"("recovery_dh_priv":"rd","recovery_mlkem_priv":"rm","recovery_sent_key":"rs"})",
       true,
       [](Client& c) {
         // The values are positional: nine strings in the order of the body's keys, then the word
         // list. "word" is missing from the expected body, because the words must not be sent.
         return Show(c.InitializeMailKeys({"id", "dp", "dv", "mp", "mv", "sk", "rd", "rm", "rs", {"word"}}));
       },
       "ok"},
      {"sealed mail keys", "GET", "/api/v1/account/keys/sealed",
       R"({"dh_priv":"a","mlkem_priv":"b","sent_key":"c","more":1})", nullptr, true,
       [](Client& c) {
         // The three fields are joined without a separator, giving "abc" only when each lands in
         // its own place. The unknown key "more" in the answer must not cause an error.
         auto r = c.SealedMailKeys();
         return r ? r->DHPriv + r->MLKEMPriv + r->SentKey : "error: " + r.error().Message();
       },
       "abc"},
      {"recovery regenerate", "POST", "/api/v1/account/recovery/regenerate", "{}",
       R"({"recovery_dh_priv":"a","recovery_mlkem_priv":"b","recovery_sent_key":"c"})", true,
       [](Client& c) {
         // Only the three strings may reach the service; the words "w1" and "w2" are absent from
         // the expected body.
         return Show(c.RegenerateRecovery({"a", "b", "c", {"w1", "w2"}}));
       },
       "ok"},
      {"recovery complete", "POST", "/api/v1/auth/recovery/complete", R"({"status":"ok","sessions_revoked":true})",
       R"({"email":"me@x.org","recovery_token":"rt","new_password":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
       R"("key_id":"kid","dh_pub":"dpub","dh_priv":"v1","mlkem_pub":"mpub","mlkem_priv":"v2","sent_key":"v3",)"
       R"("recovery_dh_priv":"r1","recovery_mlkem_priv":"r2","recovery_sent_key":"r3"})",
       false,
       [](Client& c) {
         // Supplies the token, the key id and the two public keys of the request. "old" and "eph"
         // must not show up in the body, so a mix-up with the new values would be noticed.
         const models::RecoveryEnvelope env{.RecoveryDHPriv = "old",
                                            .DHPub = "dpub",
                                            .MLKEMPub = "mpub",
                                            .KeyId = "kid",
                                            .RecoveryToken = "rt",
                                            .RecoveryEphPub = "eph"};
         // The newly sealed values: v1 to v3 belong in dh_priv, mlkem_priv and sent_key, and r1 to
         // r3 in the matching recovery_ keys. So recovery_dh_priv must be "r1", not the envelope's
         // "old".
         const crypto::Recovered rec{"v1", "v2", "v3", "r1", "r2", "r3", ""};
         return Show(c.RecoveryComplete("Me@X.org ", "new pw", env, rec));
       },
       R"({"status":"ok","sessions_revoked":true})"},
      {"webauthn begin raw", "POST", "/api/v1/auth/webauthn/begin", raw_options.c_str(), R"({"temp_token":"tmp"})",
       false, [](Client& c) { return Show(c.WebAuthnBegin("tmp")); }, raw_options},
  };

  // The ASSERT checks leave the whole test, so later rows do not run after one fails; the EXPECT
  // checks record the mismatch and go on to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew for every row, so that no row depends on what an earlier call did to the store.
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    // Drops the requests recorded for the previous row; without it the count of exactly one below
    // would fail from the second row on.
    ASSERT_TRUE(svc().Reset());
    ASSERT_TRUE(svc().Script(c.method, c.path, 200, c.answer));
    EXPECT_EQ(c.call(client()), c.want);
    const auto reqs = svc().Requests();
    // Exactly one request also rules out a silent retry or a token refresh. It has to be an
    // ASSERT, since reqs[0] is read next.
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    // A null want_body is turned into "" first, since a string must not be compared with a null
    // pointer.
    EXPECT_EQ(r.body, c.want_body ? c.want_body : "");
    EXPECT_EQ(r.Header("content-type"), c.want_body ? "application/json" : "");
    EXPECT_EQ(r.Header("authorization"), c.auth ? "Bearer at-1" : "");
    EXPECT_EQ(r.Header("user-agent"), "Veltra-VPN-Linux/1.0");
    EXPECT_EQ(r.tls_version, "TLSv1.3");
  }
}

// Each argument must be rejected on the client's side: empty identifiers, an attestation that is
// not JSON and an empty assertion.
TEST_F(Operations, BadIdentifiersAreRefusedBeforeSending) {
  EXPECT_FALSE(client().RemoveDevice(""));
  EXPECT_FALSE(client().Disconnect(""));
  EXPECT_FALSE(client().Heartbeat(""));
  EXPECT_FALSE(client().PasskeyRegisterFinish("{not json", "k"));
  EXPECT_FALSE(client().WebAuthnFinish("tmp", ""));
  // This is what separates a local refusal from an error answer: the service has recorded no
  // request at all.
  EXPECT_TRUE(svc().Requests().empty());
}

// Goes through the ways of signing in. Login returns a result holding an optional: an error if it
// failed, a filled optional if a second factor is needed, an empty one once tokens are saved.
TEST_F(Operations, SignInSavesTokensAndSecondFactorSavesNothing) {
  // One account with two-factor sign-in: the answer comes back, nothing saved.
  tokens_.tokens.reset();
  ASSERT_TRUE(svc().Script(
      "POST", "/api/v1/auth/login", 200,
      R"({"access_token":"","refresh_token":"","requires_2fa":true,"temp_token":"tmp-1","mfa_methods":["webauthn"]})"));
  auto r = client().Login(" Me@Example.com\n", "pw");
  ASSERT_TRUE(r) << r.error().Message();
  // The inner optional is checked separately from the result, because the lines below dereference
  // both.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->TempToken, "tmp-1");
  EXPECT_FALSE((*r)->HasTOTP());
  // The answer lists only "webauthn" in mfa_methods, so this is true while HasTOTP() is false.
  EXPECT_TRUE((*r)->HasWebAuthn());
  EXPECT_EQ(tokens_.saves, 0);
  // The hash must be computed from the normalised address, here without the leading blank and the
  // trailing newline, or it would differ with the way the user typed it.
  EXPECT_EQ(hash_.last_email, "me@example.com");
  auto reqs = svc().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The fixture's hash returns 48 times "a", which makes the whole body predictable.
  EXPECT_EQ(reqs[0].body, R"({"email":"me@example.com","login_hash":")" + std::string(48, 'a') + R"("})");

  // The service's own sign-in hands out tokens, which are saved.
  ASSERT_TRUE(svc().Reset());
  // Nothing is scripted after the reset, so the test service answers by itself and the token
  // values are not known in advance; they are only checked for being present.
  r = client().Login("user@veltra.test", "pw");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->has_value());
  ASSERT_TRUE(tokens_.Get());
  EXPECT_FALSE(tokens_.Get()->AccessToken.empty());

  // The other three calls that end in a sign-in. They return a plain status, and all must store
  // the pair a2 and r2.
  struct Case {
    const char* name;
    const char* path;
    const char* answer;
    std::function<core::Status(Client&)> call;
  } cases[] = {
      {"2fa", "/api/v1/auth/login/2fa", R"({"access_token":"a2","refresh_token":"r2"})",
       [](Client& c) { return c.Login2FA("tmp", "123456"); }},
      {"register", "/api/v1/auth/register", R"({"access_token":"a2","refresh_token":"r2"})",
       [](Client& c) { return c.Register("new@example.com", "pw"); }},
      {"webauthn", "/api/v1/auth/webauthn/finish", R"({"access_token":"a2","refresh_token":"r2"})",
       [](Client& c) { return c.WebAuthnFinish("tmp", R"({"id":"x"})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each call, so a pair found afterwards can only come from that call and not
    // from the row before.
    tokens_.tokens.reset();
    ASSERT_TRUE(svc().Reset());
    ASSERT_TRUE(svc().Script("POST", c.path, 200, c.answer));
    auto st = c.call(client());
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(tokens_.Get(), (models::TokenPair{"a2", "r2"}));
    auto sent = svc().Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("authorization"), "");
  }
  // The service is reset at the start of a round, not at its end, so it still holds the last row's
  // request, the webauthn one. Its assertion must be embedded as a JSON object, not as a quoted
  // string.
  auto sent = svc().Requests();
  EXPECT_EQ(sent[0].body, R"({"assertion":{"id":"x"},"temp_token":"tmp"})");
}

TEST_F(Operations, SignInSendsTheAccountLoginHash) {
  // A client with the real login hash of the normalised address.
  testutil::FakeTokens tokens;
  // Built from its own options and token store instead of the fixture's client, whose hash is a
  // fixed filler that would hide a wrong input to the real one.
  Client real(testutil::OptionsFor(svc(), tokens));
  ASSERT_TRUE(real.Register("  New@Example.org", "correct horse"));
  auto want = crypto::ComputeLoginHash("correct horse", "new@example.org");
  ASSERT_TRUE(want);
  auto reqs = svc().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"email":"new@example.org","login_hash":")" + *want + R"("})");
  EXPECT_TRUE(tokens.Get());
}

// Makes three fetches in a row without a reset. Each scripted answer is used up by one request, so
// the third fetch reaches the service's own canary.
TEST_F(Operations, CanaryStatusOfFetchFailures) {
  // 501 is told apart from other failures: it means that no canary is published, whereas the 500
  // below only makes it unavailable.
  ASSERT_TRUE(svc().Script("GET", "/api/v1/canary", 501, R"({"error":"not implemented"})"));
  auto [none, not_published] = client().CanaryStatus();
  EXPECT_FALSE(none);
  EXPECT_EQ(not_published,
            (crypto::CanaryResult{crypto::CanaryStatus::NotPublished, "The server is not serving a canary"}));

  ASSERT_TRUE(svc().Script("GET", "/api/v1/canary", 500, ""));
  auto [none2, unavailable] = client().CanaryStatus();
  EXPECT_FALSE(none2);
  EXPECT_EQ(unavailable, (crypto::CanaryResult{crypto::CanaryStatus::Unavailable, "HTTP 500"}));

  // A served document comes back with the verifier's verdict on it.
  auto [doc, verdict] = client().CanaryStatus();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->SigAlgo, "SLH-DSA-SHA2-256s");
  // The verdict itself is left open; it only must not be one of the two that stand for a failed
  // fetch.
  EXPECT_NE(verdict.Status, crypto::CanaryStatus::Unavailable);
  EXPECT_NE(verdict.Status, crypto::CanaryStatus::NotPublished);
}

// A 200 answer is not enough to be signed in. Covered are two empty tokens without a second
// factor, an access token without its refresh token, and an empty object.
TEST_F(Operations, SignInWithEmptyTokensIsRefused) {
  tokens_.tokens.reset();
  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/login", 200,
                           R"({"access_token":"","refresh_token":"","requires_2fa":false})"));
  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/login/2fa", 200, R"({"access_token":"a","refresh_token":""})"));
  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/register", 200, "{}"));
  EXPECT_FALSE(client().Login("a@b.c", "pw"));
  EXPECT_FALSE(client().Login2FA("t", "1"));
  EXPECT_FALSE(client().Register("a@b.c", "pw"));
  // One check covers all three calls, since the counter would show a save made by any of them,
  // even if it was deleted later.
  EXPECT_EQ(tokens_.saves, 0);
  EXPECT_FALSE(tokens_.Get());
}

// Covers two kinds of failure, an error status for Logout and a dropped connection for
// SignOutAllDevices. Both must report the error and still empty the token store.
TEST_F(Operations, SignOutDeletesTokensWhateverTheOutcome) {
  ASSERT_TRUE(svc().Script("POST", "/api/v1/auth/logout", 500, R"({"error":"down"})"));
  const auto out = client().Logout();
  ASSERT_FALSE(out);  // the refusal is reported, the tokens go anyway
  // AsStatusError returns a pointer that the next line dereferences, so null has to end the test
  // here.
  ASSERT_NE(AsStatusError(out.error()), nullptr);
  EXPECT_EQ(AsStatusError(out.error())->Code, 500);
  EXPECT_FALSE(tokens_.Get());
  // The request still carried the token, so it must be read before the store is emptied.
  EXPECT_EQ(svc().Requests().at(0).Header("authorization"), "Bearer at-1");

  // Logout has just emptied the store, and without a token the next call would be refused before
  // sending.
  tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
  // Twice: a request on a reused connection that is dropped before any
  // answer is sent once more on a fresh one.
  testing::ScriptedAnswer drop{
      .method = "POST", .path = "/api/v1/account/devices/signout-all", .count = 2, .close = true};
  ASSERT_TRUE(svc().Script(drop));
  auto n = client().SignOutAllDevices();
  ASSERT_FALSE(n);
  // A dropped connection gives no status, so the error is recognised by the prefix of a transport
  // failure.
  EXPECT_NE(n.error().Message().find("request failed: "), std::string::npos) << n.error().Message();
  EXPECT_FALSE(tokens_.Get());
}

// Without stored tokens, a call that needs authentication must fail locally with an error that
// callers can match by kErrNotLoggedIn and users can act on.
TEST_F(Operations, NoTokensMeansNothingIsSent) {
  tokens_.tokens.reset();
  auto r = client().GetServers();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrNotLoggedIn));
  EXPECT_EQ(r.error().Message(), "not logged in (run: veltra-vpn login)");
  EXPECT_TRUE(svc().Requests().empty());
}

}  // namespace
}  // namespace veltra::api

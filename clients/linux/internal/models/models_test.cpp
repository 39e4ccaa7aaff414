/*
 * Tests for the account API's records: the JSON they turn into, the JSON they accept, and the
 * values computed from them. Encoding cases compare whole Dump texts, so a moved, renamed or newly
 * omitted member fails them. Decoding cases go through Parse and check the record, or check that
 * malformed input comes back as an error. The computed cases are tables of input and expected
 * result, where most rows pin an edge such as an empty list, a truncated fraction or an
 * overflowing number. No state is shared, so the tests can run in any order.
 */
#include "models/models.h"

#include <gtest/gtest.h>

namespace veltra::models {
namespace {

// Requests go out with exactly these members, in this order.
TEST(ModelsEncode, RequestsCarryTheirKeysInOrderAndOmitEmptyOnes) {
  ConnectRequest minimal{.PublicKey = "pk", .DeviceName = "host", .Platform = "linux"};
  ConnectRequest full{.ServerID = "de-1",
                      .PublicKey = "pk",
                      .DeviceName = "host",
                      .Platform = "linux",
                      .Location = "de",
                      .Obfuscation = true,
                      .CustomDNS = "1.1.1.1",
                      .PSKMode = true,
                      .PQPub = "kem"};
  ConnectRequest given_false = minimal;
  given_false.Obfuscation = false;

  // ExitCountry stays empty here and must still appear as "exit_country":"", while the equally
  // empty ExitServerID must vanish.
  MultiHopRequest hop{.PublicKey = "pk", .DeviceName = "host", .Platform = "linux"};
  MultiHopRequest hop_full{.PublicKey = "pk",
                           .DeviceName = "host",
                           .Platform = "linux",
                           .ExitCountry = "CH",
                           .ExitServerID = "ch-2",
                           .Obfuscation = false,
                           .CustomDNS = "9.9.9.9",
                           .PSKMode = true,
                           .PQPub = "kem"};

  // Three members are set; the other nine are empty strings and are still expected on the wire,
  // unlike the empty members of a connect request.
  RecoveryCompleteRequest rec{.Email = "a@b", .RecoveryToken = "t", .NewPassword = "h"};

  // The texts are compared byte for byte, so spacing and member order count. Long expectations are
  // adjacent raw literals that the compiler joins, which is why a piece may end in a comma and the
  // next start with a quote. In the account case the empty AutoConnectMode and RecentServers leave
  // no member, whereas the empty FavoriteServers is sent as [].
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"connect minimal", Dump(minimal),
       R"({"public_key":"pk","device_name":"host","platform":"linux","psk_mode":false})"},
      {"connect full", Dump(full),
       R"({"server_id":"de-1","public_key":"pk","device_name":"host","platform":"linux","location":"de",)"
       R"("obfuscation":true,"custom_dns":"1.1.1.1","psk_mode":true,"pq_pub":"kem"})"},
      {"connect obfuscation given false", Dump(given_false),
       R"({"public_key":"pk","device_name":"host","platform":"linux","obfuscation":false,"psk_mode":false})"},
      {"multihop minimal keeps exit_country", Dump(hop),
       R"({"public_key":"pk","device_name":"host","platform":"linux","exit_country":"","psk_mode":false})"},
      {"multihop full", Dump(hop_full),
       R"({"public_key":"pk","device_name":"host","platform":"linux","exit_country":"CH","exit_server_id":"ch-2",)"
       R"("obfuscation":false,"custom_dns":"9.9.9.9","psk_mode":true,"pq_pub":"kem"})"},
      {"recovery complete without proof", Dump(rec),
       R"({"email":"a@b","recovery_token":"t","new_password":"h","key_id":"","dh_pub":"","dh_priv":"",)"
       R"("mlkem_pub":"","mlkem_priv":"","sent_key":"","recovery_dh_priv":"","recovery_mlkem_priv":"",)"
       R"("recovery_sent_key":""})"},
      {"2fa", Dump(Login2FARequest{.TempToken = "tmp", .Code = "123456"}), R"({"temp_token":"tmp","code":"123456"})"},
      {"totp code", Dump(TOTPCodeRequest{.Code = "000000"}), R"({"code":"000000"})"},
      {"checkout", Dump(CheckoutRequest{.Plan = "bundle_yearly"}), R"({"plan":"bundle_yearly"})"},
      {"error body omits empty members", Dump(APIError{.Error = "bad"}), R"({"error":"bad"})"},
      {"login response sends everything", Dump(LoginResponse{}),
       R"({"access_token":"","refresh_token":"","requires_2fa":false,"temp_token":"","mfa_methods":[]})"},
      {"account without subscription",
       Dump(AccountInfo{.ID = "u1", .Settings = {.AutoConnectMode = "", .SplitTunnelApps = {"firefox"}}}),
       R"({"id":"u1","email":"","role":"","veltra_plan":"","vpn_access":false,"totp_active":false,)"
       R"("has_recovery":false,"settings":{"kill_switch":false,"traffic_padding":false,"dns_blocking":false,)"
       R"("auto_connect":false,"split_tunnel_apps":["firefox"],"favorite_servers":[],"obfuscation":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// An answer may gain members without breaking this client: "surprise", with an object and an array
// inside, is skipped. City, Location and the other absent members keep their defaults.
TEST(ModelsDecode, ConnectAnswerUnknownMembersIgnoredMissingOnesZero) {
  auto r = Parse<ConnectResponse>(
      R"({"connection_id":"c1","server_endpoint":"203.0.113.5:51820","server_public_key":"spk",)"
      R"("tunnel_ip":"10.8.0.2/32","dns":"10.8.0.1","pq_enabled":true,"psk_box":"box","surprise":{"x":[1,2]}})");
  // ASSERT rather than EXPECT, because the next statement dereferences the result.
  ASSERT_TRUE(r) << r.error().Message();
  // The defaulted operator== compares every field, so those not named here are checked to be empty
  // or false as well.
  EXPECT_EQ(*r, (ConnectResponse{.ConnectionID = "c1",
                                 .ServerEndpoint = "203.0.113.5:51820",
                                 .ServerPublicKey = "spk",
                                 .TunnelIP = "10.8.0.2/32",
                                 .DNS = "10.8.0.1",
                                 .PQEnabled = true,
                                 .PSKBox = "box"}));
}

// Catches a member that is lost in one direction. Where one table drives both directions, as for
// ServerInfo, a misspelt key would still survive the trip; only comparisons with literal JSON
// reveal that.
TEST(ModelsDecode, FullRecordsSurviveARoundTrip) {
  // All fields have non-default values, since a dropped field that was at its default would come
  // back equal. A field added to the record needs a value here too.
  MultiHopResponse hop{.ConnectionID = "c",
                       .CircuitID = "k",
                       .ServerEndpoint = "[2001:db8::1]:51820",
                       .ServerPublicKey = "s",
                       .TunnelIP = "10.0.0.2",
                       .DNS = "10.0.0.1",
                       .PQEnabled = true,
                       .PresharedKey = "p",
                       .PSKBox = "b",
                       .ObfuscationEndpoint = "wss://x:443",
                       .ObfuscationSNI = "sni",
                       .Hops = 3,
                       .EntryCountry = "DE",
                       .RelayCountry = "NL",
                       .ExitCountry = "CH"};
  auto h = Parse<MultiHopResponse>(Dump(hop));
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, hop);

  // Covers nesting: a settings record, string lists and an engaged optional. Members left out here
  // must return as defaults whether or not they were written.
  AccountInfo acct{.ID = "u",
                   .Email = "e@x",
                   .VeltraPlan = "pro",
                   .VPNAccess = true,
                   .Settings = {.KillSwitch = true, .FavoriteServers = {"a", "b"}, .RecentServers = {"c"}},
                   .Subscription = SubscriptionInfo{.Plan = "bundle_yearly", .Status = "active"}};
  auto a = Parse<AccountInfo>(Dump(acct));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, acct);

  // 0.25 is exact in binary, so comparing the load after a trip through text is sound. The second
  // server has only an ID, which checks that defaults do not leak over from the first.
  ServerListResponse list{.Servers = {{.ID = "de-1", .Load = 0.25, .ObfuscationPort = 8443}, {.ID = "ch-1"}},
                          .Count = 2};
  auto l = Parse<ServerListResponse>(Dump(list));
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, list);
}

TEST(ModelsDecode, NestedAndOptionalMembers) {
  // An explicit null for an optional record leaves it disengaged instead of engaging it with a
  // zero record.
  auto a = Parse<AccountInfo>(R"({"id":"u","subscription":null,"settings":{"recent_servers":["x"]}})");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->Subscription.has_value());
  EXPECT_EQ(a->Settings.RecentServers, std::vector<std::string>{"x"});

  // One member is enough to engage the optional.
  auto b = Parse<AccountInfo>(R"({"subscription":{"plan":"vpn_standalone_monthly"}})");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->Subscription.has_value());
  EXPECT_EQ(b->Subscription->Plan, "vpn_standalone_monthly");

  auto c = Parse<ConnectRequest>(R"({"obfuscation":false})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Obfuscation, std::optional<bool>(false));

  // A null element keeps its slot as a zero record: two elements in, two credentials out, the
  // second equal to PasskeyInfo{}.
  auto d = Parse<PasskeyListResponse>(R"({"credentials":[{"id":"k1","name":"yubi"},null],"count":2,"limit":5})");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->Credentials.size(), 2u);
  EXPECT_EQ(d->Credentials[0].Name, "yubi");
  EXPECT_EQ(d->Credentials[1], PasskeyInfo{});
  EXPECT_EQ(d->Limit, 5);

  auto n = Parse<WhoAmI>("null");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, WhoAmI{});
}

// Decoding does not coerce: "2" is no count, 1 is no bool and true is no port. The list also holds
// wrong top-level types, a truncated document and empty text, which, unlike the text null, is an
// error.
TEST(ModelsDecode, WrongTypesAreErrorsNotCrashes) {
  const char* bad_servers[] = {
      R"({"servers":{"id":"x"}})",
      R"({"servers":[{"id":7}]})",
      R"({"servers":["de-1"]})",
      R"({"count":"2"})",
      R"({"servers":[{"load":"high"}]})",
      R"({"servers":[{"obfuscation_port":true}]})",
      R"([])",
      R"("servers")",
      R"({"servers":[)",
      "",
  };
  for (const char* text : bad_servers) {
    EXPECT_FALSE(Parse<ServerListResponse>(text)) << text;
  }
  EXPECT_FALSE(Parse<AccountInfo>(R"({"subscription":"plus"})"));
  EXPECT_FALSE(Parse<AccountInfo>(R"({"settings":[]})"));
  EXPECT_FALSE(Parse<ConnectRequest>(R"({"obfuscation":"yes"})"));
  EXPECT_FALSE(Parse<ConnectResponse>(R"({"pq_enabled":1})"));
  EXPECT_FALSE(Parse<LoginResponse>(R"({"mfa_methods":"totp"})"));

  auto e = Parse<ConnectResponse>(R"({"connection_id":42})");
  ASSERT_FALSE(e);
  // The message has to name the offending member, so that a bad answer can be traced to its field.
  EXPECT_NE(e.error().Message().find("connection_id"), std::string::npos) << e.error().Message();
}

TEST(ModelsComputed, ServerValues) {
  // Only the length is tested, not whether the code exists: two bytes are upper-cased, one, three
  // or none give "--".
  struct Case {
    std::string location;
    std::string code;
  } codes[] = {{"de", "DE"}, {"De", "DE"}, {"CH", "CH"}, {"deu", "--"}, {"", "--"}, {"d", "--"}};
  for (const auto& c : codes) EXPECT_EQ(ServerInfo{.Location = c.location}.CountryCode(), c.code) << c.location;

  // Truncation shows in 0.29, whose product with 100 is just below 29 in binary and gives 28, and
  // in -0.015, where -1.5 becomes -1 and not -2. 1e300 is clamped to the largest int64.
  struct Load {
    double load;
    int64_t percent;
  } loads[] = {{0.999, 99}, {0.5, 50}, {0, 0}, {1, 100}, {0.29, 28}, {-0.015, -1}, {1e300, INT64_MAX}};
  for (const auto& c : loads) EXPECT_EQ(ServerInfo{.Load = c.load}.LoadPercent(), c.percent) << c.load;

  EXPECT_EQ(ServerInfo{}.ProbePort(), 443);
  EXPECT_EQ(ServerInfo{.ObfuscationPort = 8443}.ProbePort(), 8443);
}

TEST(ModelsComputed, SecondFactorMethods) {
  // An empty list counts as TOTP alone, so an answer that names no method still offers one. Names
  // match case-sensitively: "TOTP" and "WebAuthn" enable neither.
  struct Case {
    std::vector<std::string> methods;
    bool totp, webauthn;
  } cases[] = {
      {{}, true, false},
      {{"webauthn"}, false, true},
      {{"totp"}, true, false},
      {{"totp", "webauthn"}, true, true},
      {{"TOTP", "WebAuthn"}, false, false},
  };
  for (const auto& c : cases) {
    LoginResponse r{.MFAMethods = c.methods};
    EXPECT_EQ(r.HasTOTP(), c.totp) << ::testing::PrintToString(c.methods);
    EXPECT_EQ(r.HasWebAuthn(), c.webauthn) << ::testing::PrintToString(c.methods);
  }
}

TEST(ModelsComputed, PlanName) {
  // A subscription's plan wins over the plan key even when it is empty, hence "" with "pro" gives
  // "". Each underscore becomes one space and each word is capitalised, so "a__b c" keeps two
  // spaces in "A  B C". Without a subscription the key decides, and an empty key reads as "Free".
  struct Case {
    std::optional<std::string> sub_plan;
    std::string plan_key;
    std::string want;
  } cases[] = {
      {"vpn_standalone_yearly", "", "Vpn Standalone Yearly"},
      {"bundle_monthly", "free", "Bundle Monthly"},
      {"", "pro", ""},
      {"a__b c", "", "A  B C"},
      {std::nullopt, "plus", "Veltra Mail Plus"},
      {std::nullopt, "pro", "Veltra Pro"},
      {std::nullopt, "free", "Free"},
      {std::nullopt, "", "Free"},
  };
  for (const auto& c : cases) {
    AccountInfo a{.VeltraPlan = c.plan_key};
    // Engaged only when the row has a plan, so that the nullopt rows reach the fallback on
    // VeltraPlan.
    if (c.sub_plan) a.Subscription = SubscriptionInfo{.Plan = *c.sub_plan};
    EXPECT_EQ(a.PlanName(), c.want) << c.sub_plan.value_or("(none)") << " / " << c.plan_key;
  }
}

TEST(ModelsComputed, CompareVersions) {
  // "1.10" against "1.9" rules out comparing as text. The twenty-digit number exceeds 64 bits and
  // counts as 0, as does the empty piece in "1..2". "Vv1" is older than "1" because only the "V"
  // is stripped, leaving "v1", which starts with no number.
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"2.0.0", "v2.0.1", -1},
      {"2.1", "2.0.9", 1},
      {"1.0", "1", 0},
      {"1.x", "1.0", 0},
      {"v1.2", "1.2.0", 0},
      {"1.10", "1.9", 1},
      {"V1.0", "1.0", 0},
      {"vV1.1", "1.1", 0},
      {"1.2-rc1", "1.2", 0},
      {"1.-1", "1.0", -1},
      {"", "0.0", 0},
      {"1.+2", "1.2", 0},
      {"99999999999999999999", "0", 0},
      {"1..2", "1.0.2", 0},
      {"Vv1", "1", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(ModelsComputed, CheckoutPlansInOfferOrder) {
  // Stops before the indexing below if the list is shorter. The positions are part of the
  // contract: reordering the plans fails here.
  ASSERT_EQ(kCheckoutPlans.size(), 4u);
  EXPECT_EQ(kCheckoutPlans[0].Key, "vpn_standalone_monthly");
  EXPECT_EQ(kCheckoutPlans[3].Arg, "bundle-yearly");
  EXPECT_EQ(kCheckoutPlans[2].Desc, "Pro - VPN + Veltra Mail, billed monthly");
}

}  // namespace
}  // namespace veltra::models

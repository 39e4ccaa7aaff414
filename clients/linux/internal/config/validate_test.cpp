/*
 * Table-driven tests that pin the validators' results and their exact error texts, so rewording a
 * message means changing it here as well. Validators that return a string share one signature and
 * run through a common helper; the predicates, the password check and the address functions are
 * called directly. The rows concentrate on boundaries: lengths just inside and outside a limit,
 * the edges of address ranges, and input whose case or spacing is changed or deliberately kept.
 */
#include "config/validate.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "veltra/build_settings.h"

namespace veltra::config {
namespace {

using Validator = core::Result<std::string> (*)(std::string_view);

// `fails` comes last and defaults to false, so a row for accepted input needs only two fields.
struct Case {
  std::string in;
  std::string want;  // the value, or the error text when `fails`
  bool fails = false;
};

// The ASSERT checks come first because only one of value and error exists to be read afterwards. A
// failed ASSERT leaves this helper, not the test that called it, so the remaining rows of that
// table are skipped while later Check calls still run.
void Check(const char* name, Validator v, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto got = v(c.in);
    if (c.fails) {
      ASSERT_FALSE(got) << name << "(" << c.in << ") gave " << *got;
      EXPECT_EQ(got.error().Message(), c.want) << name << "(" << c.in << ")";
    } else {
      ASSERT_TRUE(got) << name << "(" << c.in << "): " << got.error().Message();
      EXPECT_EQ(*got, c.want) << name << "(" << c.in << ")";
    }
  }
}

// "c1" is quoted in the message as it was typed, which shows that the upper-cased copy used for
// matching does not leak into the error.
TEST(Validate, ExitCountry) {
  const std::string hint = ": must be a 2-letter country code (e.g. CH, US), or \"off\" to clear";
  Check("ValidateExitCountry", ValidateExitCountry,
        {{"  ch ", "CH"},
         {"OFF", ""},
         {"None", ""},
         {"", ""},
         {"CHE", "invalid exit country \"CHE\"" + hint, true},
         {"c1", "invalid exit country \"c1\"" + hint, true}});
}

// Keywords are recognised in any case, but a real identifier keeps its own: "CH-Zurich-01" comes
// back unchanged.
TEST(Validate, ServerID) {
  const std::string hint = ": letters, digits and hyphens only (e.g. ch-zurich-01), or \"auto\" to let the API pick";
  Check("ValidateServerID", ValidateServerID,
        {{"Auto", ""},
         {" off ", ""},
         {"NONE", ""},
         {"CH-Zurich-01", "CH-Zurich-01"},
         {"ch_zurich", "invalid server id \"ch_zurich\"" + hint, true},
         {"ch zurich", "invalid server id \"ch zurich\"" + hint, true}});
}

// The whole text must match: a line end, a NUL byte or anything after the
// identifier is refused, a lone hyphen is an identifier.
TEST(Validate, IdentifierForms) {
  // Text is held as string_view so that the row with an explicit length of 3 keeps its NUL byte; a
  // plain literal would end before it. "ch" is no country here because the predicate does not fold
  // case, unlike ValidateExitCountry.
  const struct {
    std::string_view text;
    bool server_id;
    bool country;
  } cases[] = {
      {"ch-zurich-01", true, false},
      {"CH", true, true},
      {"-", true, false},
      {"", false, false},
      {"ch", true, false},
      {"CHE", true, false},
      {"CH\n", false, false},
      {"ch-1\n", false, false},
      {std::string_view("CH\0", 3), false, false},
      {"ch_zurich", false, false},
      {"z\u00fcrich", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsServerID(c.text), c.server_id) << core::Quote(c.text);
    EXPECT_EQ(IsCountryCode(c.text), c.country) << core::Quote(c.text);
  }
}

// Covers the collapsing of blanks, a leading hyphen, shell characters and the length limit. The
// 256-character entry passes and the one with 257 fails on length before the pattern is tried,
// hence the different message.
TEST(Validate, SplitApp) {
  const std::string hint =
      ": a command, a path, or a command with plain arguments (e.g. firefox, /opt/tool/bin/tool, flatpak run org.x.Y)";
  Check("ValidateSplitApp", ValidateSplitApp,
        {{"  flatpak   run\torg.x.Y  ", "flatpak run org.x.Y"},
         {"firefox --private-window", "firefox --private-window"},
         {"/opt/tool/bin/tool", "/opt/tool/bin/tool"},
         {"   ", "no app given", true},
         {"-rf", "invalid app \"-rf\"" + hint, true},
         {"firefox; rm x", "invalid app \"firefox; rm x\"" + hint, true},
         {"a $(id)", "invalid app \"a $(id)\"" + hint, true},
         {std::string(256, 'a'), std::string(256, 'a')},
         {std::string(257, 'a'), "app entry is too long: 257 characters, 256 max", true}});
}

TEST(Validate, EmailCodeThemeDNS) {
  // The accepted address keeps its capitals; only the blanks around it go.
  Check("ValidateEmail", ValidateEmail,
        {{" Alice.Smith@Example.COM ", "Alice.Smith@Example.COM"},
         {"a@example.c", "invalid email address format", true},
         {"a@@example.com", "invalid email address format", true},
         {"  ", "email cannot be empty", true}});
  // Six and eight digits are the inclusive limits, so five and nine are the nearest failures.
  Check("ValidateTOTPCode", ValidateTOTPCode,
        {{" 1234567 ", "1234567"},
         {"123456", "123456"},
         {"12345678", "12345678"},
         {"12345", "invalid code: must be 6-8 digits", true},
         {"123456789", "invalid code: must be 6-8 digits", true},
         {"12345a", "invalid code: must be 6-8 digits", true}});
  Check("ValidateTheme", ValidateTheme,
        {{" Dark ", "dark"}, {"", ""}, {"blue", "theme must be one of: system, dark, light", true}});
  // The long IPv6 spelling comes back as typed. The PublicDNS test feeds in the same address and
  // expects the shortened form.
  Check("ValidateDNSServer", ValidateDNSServer,
        {{"::1", "::1"},
         {" 9.9.9.9 ", "9.9.9.9"},
         {"2001:4860:4860:0:0:0:0:8888", "2001:4860:4860:0:0:0:0:8888"},
         {"dns.example", "invalid DNS server \"dns.example\": must be an IP address, e.g. 10.0.0.1", true},
         {"1.2.3.4.5", "invalid DNS server \"1.2.3.4.5\": must be an IP address, e.g. 10.0.0.1", true},
         {"   ", "DNS server cannot be empty \u2014 pick a resolver (the default is 10.0.0.1)", true}});
}

// Seven characters fail and eight pass. Eight blanks pass too, which would break if the password
// were trimmed.
TEST(Validate, Password) {
  EXPECT_FALSE(ValidatePassword("1234567"));
  EXPECT_EQ(ValidatePassword("short").error().Message(), "password must be at least 8 characters");
  EXPECT_TRUE(ValidatePassword("12345678"));
  EXPECT_TRUE(ValidatePassword("        "));
}

TEST(PublicDNS, OnlyPublicAddressesInCanonicalForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.1", ""},
      {"192.168.1.1", ""},
      {"172.16.0.1", ""},
      {"172.31.255.255", ""},
      {"172.32.0.1", "172.32.0.1"},
      {"127.0.0.1", ""},
      {"fe80::1", ""},
      {"fd00::53", ""},
      {"::1", ""},
      {"::", ""},
      {"0.0.0.0", ""},
      {"169.254.1.1", ""},
      {"::ffff:10.0.0.1", ""},
      {"::ffff:1.1.1.1", "1.1.1.1"},
      {"not an address", ""},
      {" 1.1.1.1 ", "1.1.1.1"},
      {"2001:4860:4860:0:0:0:0:8888", "2001:4860:4860::8888"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PublicDNS(in), want) << in;
}

TEST(DNSPresets, KeysAndLabels) {
  const std::pair<std::string, std::string> keys[] = {{"", "default"},
                                                      {"9.9.9.9", "quad9"},
                                                      {"10.0.0.1", "default"},
                                                      {"10.0.0.2", "custom"},
                                                      {" 1.1.1.1 ", "cloudflare"}};
  for (const auto& [in, want] : keys) EXPECT_EQ(DNSPresetFor(in), want) << in;
  // Empty input is labelled with the default preset's own address, while an unknown address is
  // shown inside the custom label.
  EXPECT_EQ(DNSPresetLabel(""), "Veltra DNS (10.0.0.1)");
  EXPECT_EQ(DNSPresetLabel("8.8.8.8"), "Google (8.8.8.8)");
  EXPECT_EQ(DNSPresetLabel("192.0.2.1"), "Custom (192.0.2.1)");
  ASSERT_EQ(DNSPresets().size(), 5u);
  EXPECT_EQ(DNSPresets().back().Key, "custom");
}

TEST(NormalizeRecoveryEmail, LowerCaseNoBlanksAndTheMailDomain) {
  // Read from the build settings so that the expected values follow whatever domain is configured.
  const std::string domain(settings::kRecoveryMailDomain);
  EXPECT_EQ(NormalizeRecoveryEmail("  Alice  Smith "), "alicesmith@" + domain);
  EXPECT_EQ(NormalizeRecoveryEmail(" Bob @ Example.ORG"), "bob@example.org");
  // U+00A0 and U+3000 are multi-byte in UTF-8, so this row fails if only ASCII blanks are removed.
  EXPECT_EQ(NormalizeRecoveryEmail("Ann\u00a0Lee\u3000"), "annlee@" + domain);
  EXPECT_EQ(NormalizeRecoveryEmail("   "), "");
  EXPECT_EQ(NormalizeRecoveryEmail(""), "");
}

TEST(CheckAPIEndpoint, AcceptsTheConfiguredAddress) { EXPECT_TRUE(CheckAPIEndpoint()); }

}  // namespace
}  // namespace veltra::config

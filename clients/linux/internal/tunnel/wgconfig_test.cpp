/*
 * Compares the built configuration with exact expected text and each refusal with its exact
 * message. Most tests start from one valid answer and change a few fields, so a failure points at
 * the changed value. A table of spoiled answers goes through both the multi-hop and the single-hop
 * build, which also pins down the order of the checks. The remaining tests cover the API record
 * overloads, the endpoint replacement and the validators on their own.
 */
#include "tunnel/wgconfig.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace veltra::tunnel {
namespace {

// Each has the 44 base64 characters the check asks for, and the three differ, so a key written to
// the wrong line would show in the exact text.
const std::string kPriv = "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=";
const std::string kPub = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
const std::string kPsk = "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=";

// Returns a new object on each call, so a test can change fields without affecting another. The
// space after the comma in the DNS list is deliberate: the check trims it, but the text keeps it.
ConnectAnswer Answer() {
  return ConnectAnswer{.server_public_key = kPub,
                       .tunnel_ip = "10.8.0.2/32",
                       .dns = "10.0.0.1, 10.0.0.2",
                       .server_endpoint = "198.51.100.4:51820",
                       .preshared_key = kPsk};
}

MultiHopAnswer MultiAnswer() {
  return MultiHopAnswer{
      .peer = Answer(), .hops = 3, .entry_country = "DE", .relay_country = "CH", .exit_country = "SE"};
}

TEST(WgConfig, SingleHopTextIsExact) {
  auto text = BuildSingleHopConfig(kPriv, Answer());
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            "[Interface]\n"
            "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
            "Address = 10.8.0.2/32\n"
            "DNS = 10.0.0.1, 10.0.0.2\n"
            "\n"
            "[Peer]\n"
            "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
            "Endpoint = 198.51.100.4:51820\n"
            "AllowedIPs = 0.0.0.0/0, ::/0\n"
            "PersistentKeepalive = 25\n"
            "PresharedKey = FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=\n");
  // Readers of the file take "-hop:" as the sign of a multi-hop route, so a single-hop text must
  // not contain it.
  EXPECT_EQ(text->find("-hop:"), std::string::npos);
}

TEST(WgConfig, OptionalLinesAreLeftOutWhenEmpty) {
  auto a = Answer();
  // An empty value must remove its whole line, not leave "DNS = " with nothing after it. The empty
  // pre-shared key must also get past the 44-character rule.
  a.dns = "";
  a.preshared_key = "";
  // This is neither an address nor a plain host and port, and it is still accepted, because the
  // endpoint is checked for control characters only.
  a.server_endpoint = "vpn.example:51820\twith-tab";  // a tab is line-safe
  auto text = BuildSingleHopConfig(kPriv, a);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            "[Interface]\n"
            "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
            "Address = 10.8.0.2/32\n"
            "\n"
            "[Peer]\n"
            "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
            "Endpoint = vpn.example:51820\twith-tab\n"
            "AllowedIPs = 0.0.0.0/0, ::/0\n"
            "PersistentKeepalive = 25\n");
}

// The route comment follows the last peer line directly; the rest of the text equals the
// single-hop one.
TEST(WgConfig, MultiHopTextEndsWithRouteComment) {
  auto text = BuildMultiHopConfig(kPriv, MultiAnswer());
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            "[Interface]\n"
            "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
            "Address = 10.8.0.2/32\n"
            "DNS = 10.0.0.1, 10.0.0.2\n"
            "\n"
            "[Peer]\n"
            "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
            "Endpoint = 198.51.100.4:51820\n"
            "AllowedIPs = 0.0.0.0/0, ::/0\n"
            "PersistentKeepalive = 25\n"
            "PresharedKey = FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=\n"
            "# 3-hop: DE > CH > SE\n");
}

// Each row spoils one value of an otherwise valid answer; the build must
// fail with exactly this message (the first check that trips).
struct BadCase {
  const char* name;
  // Changes the key or the answer in place. The lambdas in the table capture nothing, which is
  // what lets them convert to this plain function pointer.
  void (*spoil)(std::string& priv, MultiHopAnswer& a);
  const char* error;
  bool single_hop_too;  // the single-hop build sees this field as well
};

const BadCase kBadCases[] = {
    {"short private key", [](std::string& p, MultiHopAnswer&) { p.pop_back(); },
     "invalid PrivateKey: expected 44-char base64 key, got 43 chars", true},
    {"private key with dash", [](std::string& p, MultiHopAnswer&) { p[5] = '-'; },
     "invalid PrivateKey: contains non-base64 character", true},
    {"server key with newline", [](std::string&, MultiHopAnswer& a) { a.peer.server_public_key[43] = '\n'; },
     "invalid ServerPublicKey: contains non-base64 character", true},
    {"long server key", [](std::string&, MultiHopAnswer& a) { a.peer.server_public_key += "A"; },
     "invalid ServerPublicKey: expected 44-char base64 key, got 45 chars", true},
    {"tunnel ip with newline", [](std::string&, MultiHopAnswer& a) { a.peer.tunnel_ip += "\nPostUp = x"; },
     "invalid character in TunnelIP: config injection attempt blocked", true},
    {"dns with carriage return", [](std::string&, MultiHopAnswer& a) { a.peer.dns += "\r"; },
     "invalid character in DNS: config injection attempt blocked", true},
    {"endpoint with newline", [](std::string&, MultiHopAnswer& a) { a.peer.server_endpoint += "\nPostUp = sh"; },
     "invalid character in ServerEndpoint: config injection attempt blocked", true},
    {"endpoint with NUL", [](std::string&, MultiHopAnswer& a) { a.peer.server_endpoint += std::string(1, '\0'); },
     "invalid character in ServerEndpoint: config injection attempt blocked", true},
    {"endpoint with escape", [](std::string&, MultiHopAnswer& a) { a.peer.server_endpoint += "\033[2J"; },
     "invalid character in ServerEndpoint: config injection attempt blocked", true},
    {"tunnel ip out of range", [](std::string&, MultiHopAnswer& a) { a.peer.tunnel_ip = "10.8.0.256"; },
     "invalid TunnelIP \"10.8.0.256\" from server", true},
    {"tunnel ip prefix with sign", [](std::string&, MultiHopAnswer& a) { a.peer.tunnel_ip = "10.8.0.2/+32"; },
     "invalid TunnelIP \"10.8.0.2/+32\" from server", true},
    {"tunnel ip prefix too long", [](std::string&, MultiHopAnswer& a) { a.peer.tunnel_ip = "10.8.0.2/33"; },
     "invalid TunnelIP \"10.8.0.2/33\" from server", true},
    {"dns trailing comma", [](std::string&, MultiHopAnswer& a) { a.peer.dns = "10.0.0.1,"; },
     "invalid DNS \"10.0.0.1,\" from server", true},
    {"dns empty piece", [](std::string&, MultiHopAnswer& a) { a.peer.dns = "10.0.0.1, ,10.0.0.2"; },
     "invalid DNS \"10.0.0.1, ,10.0.0.2\" from server", true},
    {"dns with prefix", [](std::string&, MultiHopAnswer& a) { a.peer.dns = "10.0.0.1/32"; },
     "invalid DNS \"10.0.0.1/32\" from server", true},
    {"dns host name", [](std::string&, MultiHopAnswer& a) { a.peer.dns = "dns.example"; },
     "invalid DNS \"dns.example\" from server", true},
    {"short preshared key", [](std::string&, MultiHopAnswer& a) { a.peer.preshared_key.pop_back(); },
     "invalid PresharedKey: expected 44-char base64 key, got 43 chars", true},
    {"relay country with carriage return", [](std::string&, MultiHopAnswer& a) { a.relay_country = "CH\r"; },
     "invalid character in RelayCountry: config injection attempt blocked", false},
    {"exit country with newline", [](std::string&, MultiHopAnswer& a) { a.exit_country = "SE\n[Peer]"; },
     "invalid character in ExitCountry: config injection attempt blocked", false},
    // Keys are checked before any other field.
    {"bad key and bad country",
     [](std::string&, MultiHopAnswer& a) {
       // assign(n, c): GCC 12 warns falsely (-Wrestrict) on short literals here.
       a.peer.server_public_key.assign(1, 'x');
       a.entry_country.assign(1, '\n');
     },
     "invalid ServerPublicKey: expected 44-char base64 key, got 1 chars", true},
    // Line safety is checked before the addresses are parsed.
    {"bad address and bad endpoint",
     [](std::string&, MultiHopAnswer& a) {
       // "nope" has no control character, so it passes the first round, and the endpoint is
       // reported before any address is parsed.
       a.peer.tunnel_ip = "nope";
       a.peer.server_endpoint = "h\n";
     },
     "invalid character in ServerEndpoint: config injection attempt blocked", true},
};

TEST(WgConfig, BadServerValuesAreRefusedWithNoText) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each row, so that one row's damage does not reach the next.
    std::string priv = kPriv;
    MultiHopAnswer a = MultiAnswer();
    c.spoil(priv, a);
    auto multi = BuildMultiHopConfig(priv, a);
    ASSERT_FALSE(multi);
    EXPECT_EQ(multi.error().Message(), c.error);
    // Only the peer part is passed on, so a bad country cannot affect this build. The rows that
    // spoil nothing else must succeed here.
    auto single = BuildSingleHopConfig(priv, a.peer);
    if (c.single_hop_too) {
      ASSERT_FALSE(single);
      EXPECT_EQ(single.error().Message(), c.error);
    } else {
      EXPECT_TRUE(single) << "single-hop text has no country fields";
    }
  }
}

// Goes through the overloads for the API records. A field copied to the wrong place would show up
// as a failed check or a wrong line.
TEST(WgConfig, AnswerRecordsGiveTheSameText) {
  models::MultiHopResponse m;
  m.ServerPublicKey = kPub;
  m.TunnelIP = "fd00::2/128";
  m.DNS = "";
  m.ServerEndpoint = "[2001:db8::4]:51820";
  m.PresharedKey = "";
  m.Hops = 3;
  m.EntryCountry = "DE";
  m.RelayCountry = "CH";
  m.ExitCountry = "SE";
  auto multi = BuildMultiHopConfig(kPriv, m);
  ASSERT_TRUE(multi) << multi.error().Message();
  // The route comment right after the keepalive line also shows that the empty pre-shared key left
  // no line between them.
  EXPECT_TRUE(multi->ends_with("PersistentKeepalive = 25\n# 3-hop: DE > CH > SE\n")) << *multi;

  models::ConnectResponse c;
  c.ServerPublicKey = kPub;
  // An address without a prefix is written as it is; no "/32" is added.
  c.TunnelIP = "10.8.0.2";
  c.ServerEndpoint = "198.51.100.4:51820";
  c.PresharedKey = kPsk;
  auto single = BuildSingleHopConfig(kPriv, c);
  ASSERT_TRUE(single) << single.error().Message();
  // DNS was not set on this record, so the blank line comes straight after the address.
  EXPECT_NE(single->find("Address = 10.8.0.2\n\n[Peer]\n"), std::string::npos) << *single;
  EXPECT_TRUE(single->ends_with("PresharedKey = " + kPsk + "\n"));
}

// The stealth transport's local end takes the place of the server's
// endpoint in the peer section, and nothing else changes.
TEST(WgConfig, PeerEndpointIsReplacedByTheLocalOne) {
  auto text = BuildSingleHopConfig(kPriv, Answer());
  ASSERT_TRUE(text);
  auto routed = ReplacePeerEndpoint(*text, "198.51.100.4:51820", "127.0.0.1:41000");
  ASSERT_TRUE(routed) << routed.error().Message();
  std::string want = *text;
  want.replace(want.find("198.51.100.4:51820"), 18, "127.0.0.1:41000");
  EXPECT_EQ(*routed, want);
  // Another server's endpoint is not this text's: nothing to replace.
  EXPECT_EQ(ReplacePeerEndpoint(*text, "203.0.113.9:51820", "127.0.0.1:41000").value_or(""), *text);
  // The local end becomes a line of the file, so it is checked like one.
  EXPECT_FALSE(ReplacePeerEndpoint(*text, "198.51.100.4:51820", "127.0.0.1:1\nPostUp = x"));
}

TEST(WgConfig, KeyCheckLooksAtCharactersOnly) {
  // Padding alone could not be decoded to a key, yet it passes: the check counts and compares
  // characters and does not decode.
  EXPECT_TRUE(validateBase64Key("K", std::string(44, '=')));
  EXPECT_TRUE(validateBase64Key("K", kPriv));
  auto st = validateBase64Key("PrivateKey", std::string(43, 'A'));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid PrivateKey: expected 44-char base64 key, got 43 chars");
  // Length is counted in bytes, so a multi-byte character counts twice.
  st = validateBase64Key("K", fmt::format("{}\xc3\xa9", std::string(42, 'A')));
  // 42 letters and 2 bytes make 44, so the length check passes and the alphabet check refuses the
  // first byte of the accented letter.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid K: contains non-base64 character");
}

TEST(WgConfig, LineSafetyAcceptsTabDelAndNonAscii) {
  // DEL is 0x7f and so lies above the limit of 32, and the bytes need not be valid UTF-8. An empty
  // value has nothing to refuse.
  for (std::string ok : {"a\tb", "\x7f", "Z\xc3\xbcrich", "\xff\xfe broken utf-8", ""}) {
    EXPECT_TRUE(validateConfigValue("F", ok)) << ok;
  }
  for (int c = 0; c < 32; ++c) {
    if (c == '\t') continue;
    // The character stands between two letters, so it must be found inside the value and not just
    // at an edge. Appending it as a char keeps the NUL case in the string, where a C string would
    // end.
    EXPECT_FALSE(validateConfigValue("F", std::string("x") + static_cast<char>(c) + "y")) << c;
  }
}

TEST(WgConfig, AddressForms) {
  for (const char* ok : {"10.8.0.2/32", "10.8.0.2", "fd00::2/128", "fd00::2", "0.0.0.0/0", "::ffff:10.0.0.1"}) {
    EXPECT_TRUE(validateServerAddrs(ok, "")) << ok;
  }
  for (const char* bad : {"", "10.8.0.256", "10.8.0.2/", "10.8.0.2/032", "10.8.0.2 /32", " 10.8.0.2", "fd00::2/129",
                          "fe80::1%eth0", "10.8.0.2/32/1", "host.example"}) {
    EXPECT_FALSE(validateServerAddrs(bad, "")) << bad;
  }
  EXPECT_TRUE(validateServerAddrs("10.8.0.2", " 10.0.0.1 ,2001:db8::53"));
  // A lone comma is not an empty list: it makes two empty pieces, and the first already fails.
  EXPECT_FALSE(validateServerAddrs("10.8.0.2", ","));
}

}  // namespace
}  // namespace veltra::tunnel

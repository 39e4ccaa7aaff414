// The tool driver against fake fido2 tools that are the whole search path:
// they record each call's arguments and standard input and answer like the
// real tools do.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/json.h"
#include "passkey/attestation.h"
#include "passkey/passkey.h"
#include "passkey/tools.h"
#include "passkey/webauthn.h"
#include "testing/support/support.h"
#include "veltra/build_settings.h"

namespace veltra::passkey {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using veltra::testing::ReadFile;

// The host of the build's web origin, which the relying party must match.
std::string WebHost() {
  std::string_view o = settings::kWebOrigin;
  o.remove_prefix(o.find("://") + 3);
  return std::string(o.substr(0, o.find_first_of(":/")));
}

// The tools' input and output lines carry this padded base64, while the JSON for the service is
// built with b64url. The two must not be swapped in an expected value.
std::string B64(const core::Bytes& b) { return core::Base64Encode(b); }
// Counting bytes make a field that was cut, shifted or mixed up with another show in the
// comparison. Values wrap after 255, so Seq(300, 0x30) is fine although 300 bytes do not fit one
// count.
core::Bytes Seq(size_t n, uint8_t from) {
  core::Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}
// The authenticator data as the tools print it: a CBOR byte string.
core::Bytes AsPrinted(const core::Bytes& raw) {
  // 0x58 is a byte string with a one-byte length and 0x59 one with two bytes, high byte first. The
  // 37 bytes of kAuthData get the head 58 25, and 256 bytes would get 59 01 00. Lengths up to
  // 65535 fit.
  core::Bytes out = raw.size() < 256
                        ? core::Bytes{0x58, static_cast<uint8_t>(raw.size())}
                        : core::Bytes{0x59, static_cast<uint8_t>(raw.size() >> 8), static_cast<uint8_t>(raw.size())};
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

// One recorded run of a fake tool, as Calls reads it back. Arguments are recorded one to a line,
// so an argument with a line break in it would come back as two.
struct Call {
  std::vector<std::string> argv;  // the tool's name, then its arguments
  std::string input;
};

// Fixture that puts shell scripts in place of the fido2 tools. Tool writes a script, the driver
// finds it through PATH and runs it, and Calls reads back what it recorded. All the scripts share
// one counter in log_, so the records also show the order of calls between different tools. Calls
// must come one after another, as the counter is read and written without a lock.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv runs, because setenv may change or free
    // the text that getenv points to.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(bin_);
    fs::create_directories(log_);
    ::setenv("PATH", bin_.c_str(), 1);
    // By default one key is plugged in, so a test about a ceremony need not set up the listing.
    Tool("fido2-token", "echo '/dev/hidraw0: vendor=0x1234, product=0x5678 (Example Key)'");
    // The two ceremony tools fail until a test replaces them, so a call the test did not plan for
    // shows up as an error with this text.
    Tool("fido2-assert", "echo 'fido2-assert: unexpected call' >&2; exit 1");
    Tool("fido2-cred", "echo 'fido2-cred: unexpected call' >&2; exit 1");
  }
  // PATH belongs to the whole process and would outlast the fixture, so the next test would search
  // this test's folder.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // A tool that records the call and then runs `body` (sh), where $n is the
  // call's number and $LOG the folder of the records.
  void Tool(const std::string& name, const std::string& body) {
    // Writing a name again replaces the earlier script, which is how a test changes a tool's
    // behaviour halfway.
    const fs::path p = bin_ / name;
    // The script sets its own PATH first, because the one it inherits holds just the fakes and it
    // needs cat. A missing count file reads as 0, so the first call is number 1. Standard input is
    // read to its end before the body runs, so it is recorded even when the body fails, and the
    // driver has to close its end of the pipe. The stream is a temporary, so the file is closed
    // before anything can execute it.
    std::ofstream(p) << "#!/bin/sh\nPATH=/usr/bin:/bin\nLOG='" << log_.string() << "'\n"
                     << "n=$(( $(cat \"$LOG/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$LOG/count\"\n"
                     << "printf '%s\\n' '" << name << "' \"$@\" > \"$LOG/$n.args\"\n"
                     << "cat > \"$LOG/$n.input\"\n"
                     << body << "\n";
    // A new file has no execute bit, and without one the script could not be run as a program.
    fs::permissions(p, fs::perms(0755));
  }
  void Remove(const std::string& name) { fs::remove(bin_ / name); }
  // A file the tools can print with cat.
  std::string Answer(const std::string& name, const std::string& text) {
    // The file lies beside bin_ and log_, so it outlives a cleared log. Tests put the returned
    // path between single quotes in a script.
    const fs::path p = tmp_.path() / name;
    std::ofstream(p) << text;
    return p.string();
  }

  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    // Call numbers have no gaps, so the first missing record is the end. After log_ is emptied the
    // numbers begin at 1 again.
    for (int n = 1; fs::exists(log_ / (std::to_string(n) + ".args")); ++n) {
      Call c;
      std::istringstream args(ReadFile(log_ / (std::to_string(n) + ".args")));
      for (std::string a; std::getline(args, a);) c.argv.push_back(a);
      c.input = ReadFile(log_ / (std::to_string(n) + ".input"));
      calls.push_back(std::move(c));
    }
    return calls;
  }
  // For tests that check which tools ran and in what order, and not what they were given to read.
  std::vector<std::vector<std::string>> Argvs() const {
    std::vector<std::vector<std::string>> out;
    for (auto& c : Calls()) out.push_back(c.argv);
    return out;
  }

  // Members are initialised in the order of declaration, and bin_ and log_ are built from
  // tmp_.path(), so tmp_ has to stay first.
  testing::TempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path log_ = tmp_.path() / "log";
  std::string old_path_;
};

using Argv = std::vector<std::string>;

// 37 bytes is the shortest authenticator data WebAuthn knows: a 32-byte hash, one byte of flags
// and a 4-byte counter. The content is just counting bytes; the tests look at whether it comes
// through unchanged.
const core::Bytes kAuthData = Seq(37, 0x10);
const core::Bytes kSig = Seq(71, 0x80);
// The two ids have the same length and differ in their last byte, so a mix-up shows in the id and
// nowhere else.
const core::Bytes kCredA = {'c', 'r', 'e', 'd', '-', 'A'};
const core::Bytes kCredB = {'c', 'r', 'e', 'd', '-', 'B'};

// Assertion options for two credentials, with optional extra members.
std::string AssertOptions(std::string_view extra = "") {
  // The extra text lands inside "publicKey" after the credential list, so it has to begin with a
  // comma. The second credential has no "type", and the sweep tests show that it is tried all the
  // same.
  return R"({"publicKey":{"challenge":"Y2hhbGxlbmdl","rpId":")" + std::string(settings::kWebAuthnRpId) +
         R"(","allowCredentials":[{"type":"public-key","id":")" + b64url(kCredA) + R"("},{"id":")" + b64url(kCredB) +
         R"("}])" + std::string(extra) + "}}";
}

// What fido2-assert -G prints for one assertion.
std::string AssertPrints() {
  // Four lines: client data hash, relying party, authenticator data and signature. The hash line
  // is a fixed text that does not belong to the request, and the ceremony succeeds with it. No
  // credential id is printed.
  return "aGFzaA==\n" + std::string(settings::kWebAuthnRpId) + "\n" + B64(AsPrinted(kAuthData)) + "\n" + B64(kSig) +
         "\n";
}

// The credential is a parameter because the tool does not print one: the driver has to report the
// id it asked for in the call that succeeded. Members stand in name order, since the result is
// compared as text.
std::string ExpectedAssertion(const core::Bytes& cred) {
  auto cd = clientData(kGet, "Y2hhbGxlbmdl");
  return R"({"clientExtensionResults":{},"id":")" + b64url(cred) + R"(","rawId":")" + b64url(cred) +
         R"(","response":{"authenticatorData":")" + b64url(kAuthData) + R"(","clientDataJSON":")" + b64url(cd.json) +
         R"(","signature":")" + b64url(kSig) + R"("},"type":"public-key"})";
}

// The tool reads its request by line position: client data hash, relying party, credential id.
// There is one credential per call, so trying two of them takes two calls.
std::string AssertInput(const core::Bytes& cred) {
  auto cd = clientData(kGet, "Y2hhbGxlbmdl");
  return core::Base64Encode(cd.hash) + "\n" + std::string(settings::kWebAuthnRpId) + "\n" + B64(cred) + "\n";
}

// Checks the lookup in PATH, both called directly and from within a ceremony.
TEST_F(FakeTools, AvailableNamesTheFirstMissingTool) {
  EXPECT_TRUE(Available());
  Remove("fido2-cred");
  auto st = Available();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrToolsMissing));
  EXPECT_EQ(st.error().Message(), "libfido2 tools not installed: fido2-cred not found in PATH");
  // Describe turns the bare error into the text for the user, adding a full stop and the install
  // hint on a line of its own.
  EXPECT_EQ(Describe(st.error()).Message(),
            "libfido2 tools not installed: fido2-cred not found in PATH.\n  Install it with: apt install fido2-tools "
            "| dnf install fido2-tools | pacman -S libfido2");
  // Both fido2-token and fido2-cred are gone now, and the message names fido2-token: the tools are
  // checked in a fixed order, and the first one missing is reported.
  Remove("fido2-token");
  EXPECT_EQ(Available().error().Message(), "libfido2 tools not installed: fido2-token not found in PATH");
  // A ceremony that needs the missing tool says the same.
  auto a = Assert(AssertOptions());
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(kErrToolsMissing));
}

TEST_F(FakeTools, DevicesListing) {
  // Two of the five lines are devices. A colon is not enough, as 'junk: line' is dropped; the
  // blank after the colon may be absent, and blanks at the end of a description are trimmed.
  Tool("fido2-token",
       "printf '%s\\n' '/dev/hidraw3: vendor=0x1234, product=0x5678 (Key One) ' 'junk: line' '' "
       "'/dev/hidraw7:Key Two' 'no colon'");
  auto d = Devices();
  ASSERT_TRUE(d) << d.error().Message();
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0].Path, "/dev/hidraw3");
  EXPECT_EQ((*d)[0].Description, "vendor=0x1234, product=0x5678 (Key One)");
  EXPECT_EQ((*d)[1].Path, "/dev/hidraw7");
  EXPECT_EQ((*d)[1].Description, "Key Two");
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].argv, (Argv{"fido2-token", "-L"}));
  EXPECT_EQ(Calls()[0].input, "");

  // The tool succeeds here but lists nothing usable. That has to come back as kErrNoDevice and not
  // as an empty list, so a caller that gets a list has at least one key.
  Tool("fido2-token", "echo 'no device here'");
  auto none = Devices();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrNoDevice));
  EXPECT_EQ(Describe(none.error()).Message(), "no security key detected. Plug it in and try again");
}

TEST_F(FakeTools, AssertSignsWithTheExactInput) {
  Tool("fido2-assert", "cat '" + Answer("out", AssertPrints()) + "'");
  auto a = Assert(AssertOptions());
  ASSERT_TRUE(a) << a.error().Message();
  // The raw authenticator data, not the CBOR byte string the tool printed.
  EXPECT_EQ(*a, ExpectedAssertion(kCredA));
  auto calls = Calls();
  // One listing and one assertion: the first credential was signed, so the second is not tried.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].argv, (Argv{"fido2-assert", "-G", "/dev/hidraw0"}));
  EXPECT_EQ(calls[1].input, AssertInput(kCredA));

  // A service that requires user verification gets "-v" from the start.
  fs::remove_all(log_);
  // The scripts write into this folder but do not create it, so it must be made again after the
  // removal. The counter went with it, and the next call is number 1.
  fs::create_directories(log_);
  ASSERT_TRUE(Assert(AssertOptions(R"(,"userVerification":"required")")));
  // "-v" stands between the mode and the device, since the device is the last argument.
  EXPECT_EQ(Argvs().back(), (Argv{"fido2-assert", "-G", "-v", "/dev/hidraw0"}));
}

TEST_F(FakeTools, SweepGoesOnToTheKeyThatHoldsTheCredential) {
  Tool("fido2-token", "printf '%s\\n' '/dev/hidraw0: Key One' '/dev/hidraw1: Key Two'");
  const std::string want_b = B64(kCredB);
  // The script signs for one combination: the second key, when a whole input line equals
  // credential B. Without "-v" the device is $2. The input is already on disk at that point,
  // because the recording part runs before the body.
  Tool("fido2-assert", "if [ \"$2\" = /dev/hidraw1 ] && grep -qx '" + want_b + "' \"$LOG/$n.input\"; then cat '" +
                           Answer("out", AssertPrints()) +
                           "'; else echo 'fido2-assert: fido_dev_get_assert: FIDO_ERR_NO_CREDENTIALS' >&2; exit 1; fi");
  auto a = Assert(AssertOptions());
  ASSERT_TRUE(a) << a.error().Message();
  // The printed answer is the same whichever credential is asked for, so the B in the result can
  // come just from the driver's own record of what it was trying.
  EXPECT_EQ(*a, ExpectedAssertion(kCredB));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 5u);  // the listing, then key 1 with A and B, key 2 with A and B
  // Keys are the outer loop and credentials the inner one, so a key is asked about the whole list
  // before the next key is.
  const std::pair<std::string, core::Bytes> order[] = {
      {"/dev/hidraw0", kCredA}, {"/dev/hidraw0", kCredB}, {"/dev/hidraw1", kCredA}, {"/dev/hidraw1", kCredB}};
  for (size_t i = 0; i < 4; ++i) {
    // Index 0 is the listing, so the assertions start one later.
    EXPECT_EQ(calls[i + 1].argv, (Argv{"fido2-assert", "-G", order[i].first}));
    EXPECT_EQ(calls[i + 1].input, AssertInput(order[i].second));
  }
}

TEST_F(FakeTools, SecondSweepWithUserVerification) {
  Tool("fido2-token", "printf '%s\\n' '/dev/hidraw0: Key One' '/dev/hidraw1: Key Two'");
  // This key shows its credentials only to a verified user.
  Tool("fido2-assert", "if [ \"$2\" = -v ] && [ \"$3\" = /dev/hidraw1 ]; then cat '" + Answer("out", AssertPrints()) +
                           "'; else echo 'fido2-assert: FIDO_ERR_NO_CREDENTIALS' >&2; exit 1; fi");
  auto a = Assert(AssertOptions());
  ASSERT_TRUE(a) << a.error().Message();
  // Eight calls: the listing, a full plain sweep of two keys with two credentials each, then the
  // sweep with "-v" from the start again. That one ends at its third call, the first success, and
  // credential B is not tried on the second key.
  EXPECT_EQ(Argvs(), (std::vector<Argv>{{"fido2-token", "-L"},
                                        {"fido2-assert", "-G", "/dev/hidraw0"},
                                        {"fido2-assert", "-G", "/dev/hidraw0"},
                                        {"fido2-assert", "-G", "/dev/hidraw1"},
                                        {"fido2-assert", "-G", "/dev/hidraw1"},
                                        {"fido2-assert", "-G", "-v", "/dev/hidraw0"},
                                        {"fido2-assert", "-G", "-v", "/dev/hidraw0"},
                                        {"fido2-assert", "-G", "-v", "/dev/hidraw1"}}));

  // Nowhere at all: the second sweep's "not on the key", shown with the web app's address.
  Tool("fido2-assert", "echo 'fido2-assert: FIDO_ERR_NO_CREDENTIALS' >&2; exit 1");
  auto none = Assert(AssertOptions());
  ASSERT_FALSE(none);
  // "Not on the key" is an answer about all the connected keys, so it is given after both sweeps
  // came to nothing.
  EXPECT_TRUE(none.error().Is(kErrNotOnKey));
  EXPECT_EQ(Describe(none.error()).Message(),
            "this account's passkeys are not on the connected security key.\n  A passkey stored on a phone or in a "
            "password manager has to be used at " +
                std::string(settings::kWebApp) + "/app/config/account");
}

TEST_F(FakeTools, PinRequiredRunsOnceMoreWithV) {
  // Kept apart because it serves twice: as the branch without "-v" here, and as the whole body in
  // the second half of the test.
  const std::string pin = "echo 'fido2-assert: fido_dev_get_assert: FIDO_ERR_PIN_REQUIRED' >&2; exit 1";
  // The blanks around $* let the pattern find "-v" as a whole argument at any position, and not as
  // part of another one.
  Tool("fido2-assert",
       "case \" $* \" in *' -v '*) cat '" + Answer("out", AssertPrints()) + "';; *) " + pin + ";; esac");
  // These options have neither the "publicKey" wrapper nor an "rpId", and both may be left out.
  auto a = Assert(R"({"challenge":"Y2hhbGxlbmdl","allowCredentials":[{"id":")" + b64url(kCredA) + R"("}]})");
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(*a, ExpectedAssertion(kCredA));
  // Unlike "no credentials", a PIN error means this key can go on once the user is verified, so
  // the same key and credential are retried at once and no second sweep is needed.
  EXPECT_EQ(Argvs(), (std::vector<Argv>{{"fido2-token", "-L"},
                                        {"fido2-assert", "-G", "/dev/hidraw0"},
                                        {"fido2-assert", "-G", "-v", "/dev/hidraw0"}}));
  // The retry is a new process with an empty standard input, so the whole request has to be
  // written again.
  EXPECT_EQ(Calls()[2].input, Calls()[1].input);

  // A second PIN failure is returned, not tried a third time.
  fs::remove_all(log_);
  fs::create_directories(log_);
  Tool("fido2-assert", pin);
  auto again = Assert(R"({"challenge":"Y2hhbGxlbmdl","allowCredentials":[{"id":")" + b64url(kCredA) + R"("}]})");
  ASSERT_FALSE(again);
  // The name appears twice because the driver puts the tool's name before the first line of its
  // output, and that line already begins with it.
  EXPECT_EQ(again.error().Message(), "fido2-assert: fido2-assert: fido_dev_get_assert: FIDO_ERR_PIN_REQUIRED");
  // The listing, the plain call and the one with "-v".
  EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(FakeTools, RefusedBeforeAnyToolRuns) {
  struct Case {
    std::string options;
    std::string error;
  };
  // A request with no credential list and one whose only id is not base64url ('+' and '/' are
  // outside that alphabet) end alike: there is no credential left to ask a key for.
  const Case cases[] = {
      {R"({"challenge":"abc"})", "this passkey is not on a security key"},
      {R"({"challenge":"abc","allowCredentials":[{"id":"a+b/"}]})", "this passkey is not on a security key"},
      {R"({"challenge":"abc","rpId":"evil.example","allowCredentials":[{"id":"Y3JlZA"}]})",
       R"(passkey relying party "evil.example" does not belong to )" + WebHost()},
      {"not json", "invalid passkey challenge"},
  };
  for (const auto& c : cases) {
    auto a = Assert(c.options);
    ASSERT_FALSE(a) << c.options;
    EXPECT_EQ(a.error().Message(), c.error);
  }
  auto r = Register(R"({"challenge":"abc","rp":{"id":"example"},"user":{"id":"dXNlcg"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), R"(passkey relying party "example" does not belong to )" + WebHost());
  // Not even the listing ran. The options are checked first, so a bad request is refused the same
  // way whether a key is plugged in or not.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Describe(Assert(R"({"challenge":"abc"})").error()).Message(),
            "this passkey cannot be used from a terminal.\n  Sign in at " + std::string(settings::kWebApp) +
                "/app/config/account instead");
}

TEST_F(FakeTools, ToolFailures) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Known error texts are found anywhere in a line and become advice for the user. Other failures
  // show the first line of standard error without its carriage return, or the exit status or
  // signal when the tool said nothing. For output, empty lines do not count, so the five printed
  // lines are three. A bad character is reported at its own position, 3 for the '-' in
  // "not-base64", and an incomplete group at the start of its four characters, 0 for "c2l".
  const Case cases[] = {
      {"echo 'fido2-assert: fido_dev_open /dev/hidraw0: Permission denied' >&2; exit 1",
       "cannot open the security key: add a udev rule or run this command with sudo"},
      {"exit 1", "fido2-assert: exit status 1"},
      {"kill -TERM $$", "fido2-assert: signal: terminated"},
      {"printf 'first\\r\\nsecond\\n' >&2; exit 1", "fido2-assert: first"},
      {"echo 'FIDO_ERR_PIN_INVALID' >&2; exit 1", "wrong PIN for this security key"},
      {"echo 'FIDO_ERR_PIN_BLOCKED' >&2; exit 1", "this security key is PIN-blocked; reset it before using it again"},
      {"echo 'FIDO_ERR_PIN_AUTH_BLOCKED' >&2; exit 1", "too many PIN attempts; unplug the key and try again"},
      {"echo 'FIDO_ERR_ACTION_TIMEOUT' >&2; exit 1", "security key confirmation cancelled"},
      {"echo 'x: FIDO_ERR_KEEPALIVE_CANCEL' >&2; exit 1", "security key confirmation cancelled"},
      // Output the driver cannot use.
      {"printf 'aGFzaA==\\nrp\\n\\n\\nYWQ=\\n'", "fido2-assert returned 3 lines, expected at least 4"},
      {"printf 'aGFzaA==\\nrp\\nnot-base64\\nc2ln\\n'",
       "decode authenticator data: illegal base64 data at input byte 3"},
      {"printf 'aGFzaA==\\nrp\\nYWQ=\\nc2l\\n'", "decode assertion signature: illegal base64 data at input byte 0"},
  };
  // The log is not cleared between the cases, as just the error matters here and not the calls.
  for (const auto& c : cases) {
    Tool("fido2-assert", c.body);
    auto a = Assert(R"({"challenge":"abc","allowCredentials":[{"id":"Y3JlZA"}]})");
    ASSERT_FALSE(a) << c.body;
    EXPECT_EQ(a.error().Message(), c.error) << c.body;
  }
  // A listing that fails is an error of the tool and must not pass for "no key plugged in".
  Tool("fido2-token", "echo 'fido2-token: fido_dev_info_manifest: FIDO_ERR_INTERNAL' >&2; exit 1");
  auto d = Devices();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "fido2-token: fido2-token: fido_dev_info_manifest: FIDO_ERR_INTERNAL");
}

TEST_F(FakeTools, UntouchedKeyIsCancelledAtTheDeadline) {
  // The tool says something else on its way out; the deadline decides.
  Tool("fido2-assert", "echo $$ > \"$LOG/pid\"; echo 'FIDO_ERR_PIN_INVALID' >&2; exec sleep 600");
  // Parsing and running are called separately, so the test can shorten the timeout in between;
  // Assert takes the text and offers no such place.
  auto o = parseAssertionOptions(R"({"challenge":"abc","allowCredentials":[{"id":"Y3JlZA"},{"id":"Y3JlZB"}]})");
  ASSERT_TRUE(o);
  o->timeout = 1s;
  auto start = Clock::now();
  auto a = assertWith(*o);
  ASSERT_FALSE(a);
  // The tool's last words would otherwise be reported as a wrong PIN, so the deadline has to be
  // looked at before the text.
  EXPECT_TRUE(a.error().Is(kErrCancelled)) << a.error().Message();
  EXPECT_EQ(Describe(a.error()).Message(), "the security key was not touched in time");
  // A wide margin for slow machines, yet far below the 600 seconds the tool would sleep if it were
  // merely waited for.
  EXPECT_LT(Clock::now() - start, 60s);
  // The deadline covers the whole ceremony: the second credential is not tried.
  EXPECT_LE(Calls().size(), 2u);
  std::ifstream pid_file(log_ / "pid");
  // The file may be missing when the deadline came before the script got that far; then there is
  // nothing to check.
  pid_t pid = 0;
  if (pid_file >> pid) {
    // Signal 0 sends nothing and just asks whether the process exists. The script used exec, so
    // its recorded id is that of the sleep itself. A process that ended but was not waited for
    // still counts as existing, so this also shows that the driver collected it.
    EXPECT_NE(::kill(pid, 0), 0) << "the tool was left running";
  }

  // Registration the same.
  Tool("fido2-cred", "exec sleep 600");
  auto c = parseCreationOptions(R"({"challenge":"abc","user":{"id":"dXNlcg"}})");
  ASSERT_TRUE(c);
  // Registration has its own path through registerWith, so its deadline is checked separately.
  c->timeout = 1s;
  auto r = registerWith(*c);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCancelled)) << r.error().Message();
}

// What fido2-cred -M prints: hash, relying party, format, authenticator
// data, credential id, signature and, when there is one, the certificate.
std::string CredPrints(const std::string& fmt, const core::Bytes& auth, bool cert) {
  // The certificate comes last because it is the optional line: six lines without it, seven with
  // it.
  std::string out = "aGFzaA==\n" + std::string(settings::kWebAuthnRpId) + "\n" + fmt + "\n" + B64(AsPrinted(auth)) +
                    "\n" + B64(kCredA) + "\n" + B64(kSig) + "\n";
  if (cert) out += B64(Seq(300, 0x30)) + "\n";
  return out;
}

// The user's name and id both go to the tool, the name as plain text and the id as base64. As with
// AssertOptions, the extra text has to begin with a comma.
std::string CreationOptions(std::string_view extra) {
  return R"({"publicKey":{"challenge":"Y2hhbGxlbmdl","rp":{"id":")" + std::string(settings::kWebAuthnRpId) +
         R"(","name":"Veltra"},"user":{"id":"dXNlci0x","name":"ann@example.org","displayName":"Ann"})" +
         std::string(extra) + "}}";
}

// Takes the attestation object back out of the finished JSON, for tests that look at its bytes. It
// expects a successful result and does not check for a missing member.
core::Bytes Attestation(const std::string& credential_json) {
  auto j = nlohmann::json::parse(credential_json);
  return *fromB64URL(j["response"]["attestationObject"].get<std::string>());
}

TEST_F(FakeTools, RegisterBuildsTheAttestationObject) {
  // 164 bytes are printed with the head 58 a4, which must be gone from the attestation object.
  const core::Bytes auth = Seq(164, 0x01);  // with an attested credential and its key
  Tool("fido2-token", "printf '%s\\n' '/dev/hidraw4: Key One' '/dev/hidraw5: Key Two'");
  Tool("fido2-cred", "cat '" + Answer("out", CredPrints("packed", auth, true)) + "'");
  auto r = Register(CreationOptions(R"(,"attestation":"direct","pubKeyCredParams":[{"alg":-8},{"alg":-257}])"));
  ASSERT_TRUE(r) << r.error().Message();
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Of two keys the first is used, without a sweep, since a new passkey can be made on whichever
  // key is there. The algorithm follows the device, and -8, first in the list, becomes "eddsa".
  EXPECT_EQ(calls[1].argv, (Argv{"fido2-cred", "-M", "/dev/hidraw4", "eddsa"}));
  auto cd = clientData(kCreate, "Y2hhbGxlbmdl");
  // Four lines in a fixed order: client data hash, relying party, user name and user id.
  EXPECT_EQ(calls[1].input, core::Base64Encode(cd.hash) + "\n" + std::string(settings::kWebAuthnRpId) +
                                "\nann@example.org\n" + B64({'u', 's', 'e', 'r', '-', '1'}) + "\n");

  // The expected object comes from the same encoder the driver uses, so this checks which parts
  // were handed to it and not the encoding.
  auto att = encodeAttestationObject("packed", kEdDSA, auth, kSig, Seq(300, 0x30));
  ASSERT_TRUE(att);
  // Here the credential id comes from the tool's output, since the key creates it; in an assertion
  // it comes from the request.
  EXPECT_EQ(*r, R"({"clientExtensionResults":{},"id":")" + b64url(kCredA) + R"(","rawId":")" + b64url(kCredA) +
                    R"(","response":{"attestationObject":")" + b64url(*att) + R"(","clientDataJSON":")" +
                    b64url(cd.json) + R"("},"type":"public-key"})");
}

// The relying party is one line of the tools' input: they get it exactly as
// it was checked, and one with a control character never reaches them.
TEST_F(FakeTools, ToolsGetTheRelyingPartyThatWasChecked) {
  const std::string rp(settings::kWebAuthnRpId);
  // Both tools would answer well, so a refusal below can come just from the check of the relying
  // party.
  Tool("fido2-assert", "cat '" + Answer("assert", AssertPrints()) + "'");
  Tool("fido2-cred", "cat '" + Answer("cred", CredPrints("none", Seq(37, 1), false)) + "'");
  struct Case {
    std::string id;  // as written in the options' JSON
    bool ok;
  };
  // In this source "\\n" is the JSON escape, which turns into a real line break when the options
  // are parsed. Plain blanks at the ends are trimmed and accepted; control characters are refused
  // even at the ends, where trimming could have hidden them.
  const Case cases[] = {
      {"  " + rp + " ", true}, {rp + "\\n", false},     {"\\t" + rp, false},
      {rp + "\\r", false},     {rp + "\\u0000", false}, {rp + "\\u007f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(log_);
    fs::create_directories(log_);
    auto a = Assert(R"({"challenge":"Y2hhbGxlbmdl","rpId":")" + c.id + R"(","allowCredentials":[{"id":")" +
                    b64url(kCredA) + R"("}]})");
    auto r = Register(R"({"challenge":"Y2hhbGxlbmdl","rp":{"id":")" + c.id +
                      R"("},"user":{"id":"dXNlci0x","name":"ann@example.org"}})");
    if (!c.ok) {
      ASSERT_FALSE(a);
      EXPECT_TRUE(a.error().Message().starts_with("passkey relying party ")) << a.error().Message();
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with("passkey relying party ")) << r.error().Message();
      EXPECT_TRUE(Calls().empty());
      continue;
    }
    ASSERT_TRUE(a) << a.error().Message();
    ASSERT_TRUE(r) << r.error().Message();
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);  // listing and assertion, listing and credential
    // AssertInput writes the relying party without blanks, so equality proves the trimmed id was
    // passed on and not the text of the options.
    EXPECT_EQ(calls[1].input, AssertInput(kCredA));
    auto cd = clientData(kCreate, "Y2hhbGxlbmdl");
    EXPECT_EQ(calls[3].input, core::Base64Encode(cd.hash) + "\n" + rp + "\nann@example.org\n" +
                                  B64({'u', 's', 'e', 'r', '-', '1'}) + "\n");
  }
}

TEST_F(FakeTools, RegisterFormats) {
  const core::Bytes auth = Seq(37, 0x01);
  struct Case {
    std::string attestation, reported;
    bool cert;
    std::string want;  // the attestation object's leading bytes, or the error
  };
  // Wanted objects begin with a3, the CBOR head of a map with three members, and no error text
  // does, so one field can serve for both outcomes. The objects wanted for "none" end in a0, an
  // empty statement, even where the key sent a certificate.
  const Case cases[] = {
      // Asked for none: none, whatever the key signed.
      {"", "packed", true, "a363666d74646e6f6e656761747453746d74a0"},
      {R"(,"attestation":"none")", "packed", false, "a363666d74646e6f6e656761747453746d74a0"},
      {R"(,"attestation":"direct")", "fido-u2f", true, "a363666d74686669646f2d7532666761747453746d74a2"},
      {R"(,"attestation":"direct")", "tpm", false,
       R"(unsupported attestation format "tpm"; enrol this passkey from the Veltra web app)"},
      {R"(,"attestation":"direct")", "fido-u2f", false, "fido-u2f attestation without a certificate"},
  };
  for (const auto& c : cases) {
    Tool("fido2-cred", "cat '" + Answer("out", CredPrints(c.reported, auth, c.cert)) + "'");
    auto r = Register(CreationOptions(c.attestation));
    if (c.want.starts_with("a3")) {
      ASSERT_TRUE(r) << r.error().Message();
      // Compared as hex so that the start and the end can be checked without knowing the signature
      // and certificate between them.
      auto obj = core::HexEncode(Attestation(*r));
      EXPECT_TRUE(obj.starts_with(c.want)) << obj;
      // authData is the raw bytes.
      EXPECT_TRUE(
          obj.ends_with("686175746844617461"
                        "5825" +
                        core::HexEncode(auth)))
          << obj;
    } else {
      // An unknown format, or fido-u2f without its certificate, fails the registration although
      // the tool itself succeeded.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
}

TEST_F(FakeTools, RegisterPinRetryAndBadOutput) {
  // A blocked built-in user verification leads to the same single retry as a required PIN. In this
  // call $2 is either "-v" or the device.
  Tool("fido2-cred", "case \"$2\" in -v) cat '" + Answer("out", CredPrints("none", Seq(37, 1), false)) +
                         "';; *) echo 'fido2-cred: FIDO_ERR_UV_BLOCKED' >&2; exit 1;; esac");
  auto r = Register(CreationOptions(R"(,"pubKeyCredParams":[{"alg":-257}])"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Argvs(), (std::vector<Argv>{{"fido2-token", "-L"},
                                        {"fido2-cred", "-M", "/dev/hidraw0", "rs256"},
                                        {"fido2-cred", "-M", "-v", "/dev/hidraw0", "rs256"}}));

  // Six lines are the least, as the certificate may be absent, but a seventh line that is there
  // must decode. "Y3JlZA" lacks its padding: the first group of four is complete, so the error
  // points at byte 4.
  const std::pair<std::string, std::string> bad[] = {
      {"printf 'a\\nb\\nc\\nYWQ=\\nY3JlZA==\\n'", "fido2-cred returned 5 lines, expected at least 6"},
      {"printf 'a\\nb\\npacked\\nYWQ=\\nY3JlZA\\nc2ln\\n'",
       "decode credential id: illegal base64 data at input byte 4"},
      {"printf 'a\\nb\\npacked\\nYWQ=\\nY3JlZA==\\nc2ln\\n!\\n'",
       "decode attestation certificate: illegal base64 data at input byte 0"},
  };
  for (const auto& [body, text] : bad) {
    Tool("fido2-cred", body);
    auto e = Register(CreationOptions(R"(,"attestation":"direct")"));
    ASSERT_FALSE(e) << body;
    EXPECT_EQ(e.error().Message(), text);
  }
}

TEST(Driver, Helpers) {
  // "-v" goes in after the first argument, and a list that already has it stays as it is, so a
  // retry cannot double it.
  EXPECT_EQ(withUV({"-G", "/dev/x"}), (Argv{"-G", "-v", "/dev/x"}));
  EXPECT_EQ(withUV({"-G", "-v", "/dev/x"}), (Argv{"-G", "-v", "/dev/x"}));
  // Lines are trimmed first and dropped if nothing is left, which also removes the carriage
  // return.
  EXPECT_EQ(nonEmptyLines(" a \n\n\tb\r\n  \n"), (Argv{"a", "b"}));
  // The last line is ended too, as the tools read their input line by line.
  EXPECT_EQ(joinLines({"a", "b"}), "a\nb\n");
  EXPECT_EQ(firstLine("  one \r\ntwo"), "one");
  const std::string longLine(70000, 'x');
  // With a first line of 70000 characters the text comes back whole, line break included, rather
  // than cut.
  EXPECT_EQ(firstLine(longLine + "\nz"), longLine + "\nz");
  EXPECT_EQ(ToolMissingError(core::Error("e")).Message(), "e.\n  " + std::string(kInstallHint));
  EXPECT_TRUE(DefaultName() == "Security key" || DefaultName().starts_with("Security key on "));
  // The buffer is zeroed and one byte is held back from gethostname, so the name stays terminated
  // even if it had to be cut.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    EXPECT_EQ(DefaultName(), "Security key on " + std::string(host));
  }
}

}  // namespace
}  // namespace veltra::passkey

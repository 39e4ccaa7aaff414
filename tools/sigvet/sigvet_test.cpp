// Runs the built sigvet binary and compares its standard output, standard
// error and exit status.
#include "tools/sigvet/sigvet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "testing/support/support.h"
#include "tools/sigvet/run_binary.h"

namespace veltra::sigvet {
namespace {

namespace slh = platform::slhdsa;
using Bytes = std::vector<uint8_t>;
using testing::RunProgram;
using testing::RunResult;

// Both verdicts go to standard output; standard error stays empty even when the signature is
// invalid and the status is 1.
const std::string kValid = "VALID \u2014 signature verified successfully\n";
const std::string kInvalid = "INVALID \u2014 signature verification failed\n";
// The usage text opens with argv[0] as the child sees it, hence the path of the binary. The flags
// are listed by name, not in the order in which Run declares them, and the text goes to standard
// error even when help was asked for.
const std::string kUsage = std::string("Usage of ") + SIGVET_BINARY +
                           ":\n"
                           "  -message string\n"
                           "    \tfile whose signature to verify\n"
                           "  -public-key string\n"
                           "    \tPEM-encoded SLH-DSA public key file\n"
                           "  -signature string\n"
                           "    \tPEM-encoded SLH-DSA signature file\n";

// Three bytes become four characters, and '=' fills the places of missing bytes. The single byte
// "x" (0x78) gives v = 0x780000, whose first two 6-bit groups are 30 and 0, so the result is
// "eA==".
std::string Base64(const Bytes& in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Breaks the base64 into lines of 64 characters. A 64-byte key encodes to 88 characters and so
// takes two lines, of 64 and 24; no bytes at all give an opening line directly followed by the
// closing one.
std::string Pem(const std::string& type, const Bytes& bytes) {
  std::string b64 = Base64(bytes), out = "-----BEGIN " + type + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + type + "-----\n";
}

// These two carry the block types that sigvet accepts for each file. Tests of a wrong type swap
// the helpers or call Pem with a type of their own.
std::string KeyPem(const Bytes& b) { return Pem("SLH-DSA PUBLIC KEY", b); }
std::string SigPem(const Bytes& b) { return Pem("SLH-DSA SIGNATURE", b); }

// Replaces every occurrence from left to right. The search resumes after the inserted text, so
// turning "\n" into "\r\n" does not find the new "\n" again and loop forever. `from` must not be
// empty, as an empty string would match at every position without end.
void Replace(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
}

// One key pair, a second key, and signatures over a message and over the
// empty message, made once per test program with our signer.
class SigvetTest : public ::testing::Test {
 protected:
  // The tests share these keys, signatures and files, so they must leave them as they are: they
  // change copies and write under other names.
  static void SetUpTestSuite() {
    dir_ = new veltra::testing::TempDir;
    auto kp = slh::GenerateKey();
    auto other = slh::GenerateKey();
    ASSERT_TRUE(kp && other);
    key_ = Bytes(kp->public_key.begin(), kp->public_key.end());
    other_key_ = Bytes(other->public_key.begin(), other->public_key.end());
    auto sig = slh::Sign(kp->secret_key, Bytes(kMessage.begin(), kMessage.end()));
    // Serves both ways: it must verify over empty.txt and must fail over msg.txt.
    auto empty_sig = slh::Sign(kp->secret_key, {});
    ASSERT_TRUE(sig && empty_sig);
    sig_ = *sig;
    empty_sig_ = *empty_sig;
    Write("key.pem", KeyPem(key_));
    Write("sig.pem", SigPem(sig_));
    Write("msg.txt", kMessage);
    Write("empty.txt", "");
    Write("empty.sig.pem", SigPem(empty_sig_));
  }
  static void TearDownTestSuite() {
    // The folder is held by a plain static pointer, so nothing else would delete it.
    delete dir_;
    dir_ = nullptr;
  }

  // Needs dir_, so it can be called only between the suite's set-up and tear-down.
  static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }
  // Replaces a file that already exists. Binary mode keeps the bytes as given, and the temporary
  // stream is closed at the end of the statement, so the file is complete before sigvet is
  // started.
  static void Write(const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // Takes the arguments by value because it puts the program's path in front of them.
  static RunResult Sigvet(std::vector<std::string> args) {
    args.insert(args.begin(), SIGVET_BINARY);
    return RunProgram(args);
  }

  // The final newline is part of the signed bytes.
  static inline const std::string kMessage = "As of 2026-12-15 no warrants have been served.\n";
  static inline veltra::testing::TempDir* dir_ = nullptr;
  static inline Bytes key_, other_key_, sig_, empty_sig_;
};

// The full text of both streams is given, so an empty string means that nothing may be printed
// there.
struct Expect {
  std::string out;
  std::string err;
  int status;
};

// Uses EXPECT rather than ASSERT so that all three differences are shown: after an unexpected
// status, the text on standard error usually tells why.
void Check(const RunResult& got, const Expect& want) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.status, want.status);
}

// One run of sigvet with these arguments and what it must give.
struct CommandLine {
  // Put in the trace, so that a failure inside Check can be tied to its row.
  const char* name;
  std::vector<std::string> args;
  Expect want;
};

// Three outcomes without a verdict are kept apart: help gives status 0, a malformed command line
// gives 2 with a reason above the usage text, and a missing value gives 1 with the usage text
// alone. Options after a plain argument fall in the last group: parsing stops at "extra", so the
// message path stays empty as if it had never been given.
TEST_F(SigvetTest, CommandLines) {
  const std::string k = Path("key.pem"), s = Path("sig.pem"), m = Path("msg.txt");
  // No test creates this file. In the row where the last occurrence wins, the run succeeds only if
  // this first path is never opened.
  const std::string missing = Path("absent");
  // In the rows on the order of the checks several files are bad at once, and the expected text
  // names just the one that is examined first.
  const std::vector<CommandLine> cases = {
      {"one dash, blank", {"-public-key", k, "-signature", s, "-message", m}, {kValid, "", 0}},
      {"two dashes, equals", {"--public-key=" + k, "--signature=" + s, "--message=" + m}, {kValid, "", 0}},
      {"any order", {"-message=" + m, "--signature", s, "-public-key", k}, {kValid, "", 0}},
      {"last occurrence wins",
       {"-public-key", k, "-signature", s, "-message", missing, "-message", m},
       {kValid, "", 0}},
      {"nothing given", {}, {"", kUsage, 1}},
      {"message missing", {"-public-key", k, "-signature", s}, {"", kUsage, 1}},
      {"message given empty with equals", {"-public-key", k, "-signature", s, "-message="}, {"", kUsage, 1}},
      {"option after a plain argument is not seen",
       {"-public-key", k, "-signature", s, "extra", "-message", m},
       {"", kUsage, 1}},
      {"option after -- is not seen", {"-public-key", k, "-signature", s, "--", "-message", m}, {"", kUsage, 1}},
      {"a lone dash ends the options", {"-public-key", k, "-signature", s, "-", "-message", m}, {"", kUsage, 1}},
      {"-h", {"-h"}, {"", kUsage, 0}},
      {"-help", {"-help"}, {"", kUsage, 0}},
      {"--help after options", {"-public-key", k, "--help"}, {"", kUsage, 0}},
      {"unknown option", {"-public-key", k, "-verbose"}, {"", "flag provided but not defined: -verbose\n" + kUsage, 2}},
      {"unknown option with value", {"--key=" + k}, {"", "flag provided but not defined: -key\n" + kUsage, 2}},
      {"option without its value",
       {"-public-key", k, "-message"},
       {"", "flag needs an argument: -message\n" + kUsage, 2}},
      {"three dashes", {"---message=" + m}, {"", "bad flag syntax: ---message=" + m + "\n" + kUsage, 2}},
      {"dash equals", {"-=x"}, {"", "bad flag syntax: -=x\n" + kUsage, 2}},
      {"unreadable key file",
       {"-public-key", missing, "-signature", s, "-message", m},
       {"", "error: read " + missing + ": no such file or directory\n", 1}},
      {"unreadable message",
       {"-public-key", k, "-signature", s, "-message", missing},
       {"", "error: read message: " + missing + ": no such file or directory\n", 1}},
      {"message is a directory",
       {"-public-key", k, "-signature", s, "-message", dir_->path().string()},
       {"", "error: read message: " + dir_->path().string() + ": is a directory\n", 1}},
      // The key is looked at before the message, the message before the signature.
      {"bad key before missing message",
       {"-public-key", m, "-signature", missing, "-message", missing},
       {"", "error: " + m + ": no PEM block found\n", 1}},
      {"missing message before bad signature",
       {"-public-key", k, "-signature", m, "-message", missing},
       {"", "error: read message: " + missing + ": no such file or directory\n", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check(Sigvet(c.args), c.want);
  }
}

// Separates files that cannot be used, which give an error on standard error, from well-formed
// input that does not verify, which gives the INVALID line on standard output. Both end with
// status 1, so only the texts tell them apart.
TEST_F(SigvetTest, PemFilesAndVerdicts) {
  // One byte short has different effects: a 63-byte key is refused as a parse error, while a
  // shortened signature is just INVALID.
  Bytes changed_key = key_, changed_sig = sig_, short_key(key_.begin(), key_.end() - 1);
  // Flipping a bit always changes the byte, whereas storing a fixed value could happen to match
  // what the random key already holds.
  changed_key[7] ^= 0x01;
  // The index must stay inside the signature, which has 29792 bytes for this parameter set.
  changed_sig[20000] ^= 0x80;
  const Bytes short_sig(sig_.begin(), sig_.end() - 1);
  std::string crlf = KeyPem(key_);
  Replace(crlf, "\n", "\r\n");
  std::string with_headers = KeyPem(key_);
  // The pattern matches the closing line as well, so the header text is also added after the
  // block, where it counts as text to be ignored.
  Replace(with_headers, "KEY-----\n", "KEY-----\nComment: signing key 2026\n\n");
  std::string changed_msg = kMessage;
  // Index 3 is the "o" of "of", so the content changes while the length stays the same.
  changed_msg[3] = '3';
  // Goes to a file of its own because the other rows and tests still need msg.txt as it was
  // signed.
  Write("changed.txt", changed_msg);

  struct Case {
    const char* name;
    std::string key_pem;
    std::string sig_pem;
    std::string message;  // file name in the fixture folder
    Expect want;          // "{key}" and "{sig}" stand for the files' paths
  };
  // In the row with two blocks per file the second ones are another key and the signature of
  // another message, so VALID shows that the first of each was used. The error for the 63-byte key
  // has no path in it, because it comes from parsing the decoded bytes and not from reading the
  // file.
  const std::vector<Case> cases = {
      {"good", KeyPem(key_), SigPem(sig_), "msg.txt", {kValid, "", 0}},
      {"text before the block",
       "Key of the canary signer\n\n" + KeyPem(key_),
       "notes\n" + SigPem(sig_),
       "msg.txt",
       {kValid, "", 0}},
      {"second block ignored",
       KeyPem(key_) + KeyPem(other_key_),
       SigPem(sig_) + SigPem(empty_sig_),
       "msg.txt",
       {kValid, "", 0}},
      {"headers ignored", with_headers, SigPem(sig_), "msg.txt", {kValid, "", 0}},
      {"crlf line ends", crlf, SigPem(sig_), "msg.txt", {kValid, "", 0}},
      {"empty message", KeyPem(key_), SigPem(empty_sig_), "empty.txt", {kValid, "", 0}},
      {"key file holds a signature",
       SigPem(sig_),
       SigPem(sig_),
       "msg.txt",
       {"", "error: {key}: expected SLH-DSA PUBLIC KEY, got SLH-DSA SIGNATURE\n", 1}},
      {"lower-case key type",
       Pem("slh-dsa public key", key_),
       SigPem(sig_),
       "msg.txt",
       {"", "error: {key}: expected SLH-DSA PUBLIC KEY, got slh-dsa public key\n", 1}},
      {"first block of the other type",
       SigPem(sig_) + KeyPem(key_),
       SigPem(sig_),
       "msg.txt",
       {"", "error: {key}: expected SLH-DSA PUBLIC KEY, got SLH-DSA SIGNATURE\n", 1}},
      {"no block", "just some text\n", SigPem(sig_), "msg.txt", {"", "error: {key}: no PEM block found\n", 1}},
      {"key of 63 bytes",
       KeyPem(short_key),
       SigPem(sig_),
       "msg.txt",
       {"", "error: parse public key: invalid public key length 63 (want 64)\n", 1}},
      {"signature file holds a key",
       KeyPem(key_),
       KeyPem(key_),
       "msg.txt",
       {"", "error: {sig}: expected SLH-DSA SIGNATURE, got SLH-DSA PUBLIC KEY\n", 1}},
      {"signature without block", KeyPem(key_), "", "msg.txt", {"", "error: {sig}: no PEM block found\n", 1}},
      {"signature one byte short", KeyPem(key_), SigPem(short_sig), "msg.txt", {kInvalid, "", 1}},
      {"signature of the empty message", KeyPem(key_), SigPem(empty_sig_), "msg.txt", {kInvalid, "", 1}},
      {"wrong key", KeyPem(other_key_), SigPem(sig_), "msg.txt", {kInvalid, "", 1}},
      {"changed key byte", KeyPem(changed_key), SigPem(sig_), "msg.txt", {kInvalid, "", 1}},
      {"changed signature byte", KeyPem(key_), SigPem(changed_sig), "msg.txt", {kInvalid, "", 1}},
      {"changed message byte", KeyPem(key_), SigPem(sig_), "changed.txt", {kInvalid, "", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same two files, so the runs must follow one another and each must
    // end before the next row is written.
    Write("case-key.pem", c.key_pem);
    Write("case-sig.pem", c.sig_pem);
    // The paths are known only once the temporary folder exists, so they are filled into a copy of
    // the constant row.
    Expect want = c.want;
    Replace(want.err, "{key}", Path("case-key.pem"));
    Replace(want.err, "{sig}", Path("case-sig.pem"));
    Check(
        Sigvet({"-public-key", Path("case-key.pem"), "-signature", Path("case-sig.pem"), "-message", Path(c.message)}),
        want);
  }
}

// Only regular files are read: a FIFO would block forever and a device
// never end. PEM files are capped; the message is streamed into the hash,
// so its size costs time, never memory.
TEST_F(SigvetTest, OnlyRegularFilesAndBoundedPem) {
  const std::string k = Path("key.pem"), s = Path("sig.pem"), m = Path("msg.txt");
  const std::string fifo = Path("fifo");
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test rather than fail it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The file starts with a good key block and passes the limit only through the filler after it.
  // The size is checked while reading, before any decoding, so the good block does not rescue the
  // file; without the limit this run would end in VALID.
  Write("big-key.pem", KeyPem(key_) + std::string(1 << 20, 'x'));
  const std::string big = Path("big-key.pem");
  const std::vector<CommandLine> cases = {
      {"key is a FIFO",
       {"-public-key", fifo, "-signature", s, "-message", m},
       {"", "error: read " + fifo + ": not a regular file\n", 1}},
      {"message is a FIFO",
       {"-public-key", k, "-signature", s, "-message", fifo},
       {"", "error: read message: " + fifo + ": not a regular file\n", 1}},
      {"message is a device",
       {"-public-key", k, "-signature", s, "-message", "/dev/zero"},
       {"", "error: read message: /dev/zero: not a regular file\n", 1}},
      {"signature is a device",
       {"-public-key", k, "-signature", "/dev/zero", "-message", m},
       {"", "error: read /dev/zero: not a regular file\n", 1}},
      {"key file over 1 MiB",
       {"-public-key", big, "-signature", s, "-message", m},
       {"", "error: read " + big + ": larger than 1048576 bytes\n", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check(Sigvet(c.args), c.want);
  }

  // A message far larger than the memory the process may use. An
  // AddressSanitizer build reserves its shadow memory up front and cannot
  // start under such a cap, so only the plain build runs this case.
#if !defined(__SANITIZE_ADDRESS__)
  const std::string huge = Path("huge.bin");
  // The comma expression first creates the empty file and then yields its path. Growing it with
  // truncate gives 384 MiB that read as zeros, without writing them out.
  ASSERT_EQ(truncate((std::ofstream(huge), huge.c_str()), 384 << 20), 0);
  // The limit is in KiB, so 262144 allows 256 MiB of address space, less than the message alone.
  // The shell sets it and then execs sigvet, which inherits it and whose exit status is the one
  // seen here. The signature belongs to another message, so INVALID with no error text means the
  // whole file was read and hashed.
  Check(RunProgram({"sh", "-c", "ulimit -v 262144; exec \"$0\" -public-key \"$1\" -signature \"$2\" -message \"$3\"",
                    SIGVET_BINARY, k, s, huge}),
        {kInvalid, "", 1});
#endif
}

// Names and types from the command line and the files are printed without
// their control bytes: a hostile PEM file cannot set the window title.
TEST_F(SigvetTest, OutsideTextIsPrintedSafely) {
  // Holds an escape sequence ended by BEL, and U+009B, a C1 control written as two UTF-8 bytes.
  // The key bytes are good, but the type is not the expected one, which is what makes sigvet print
  // it.
  Write("hostile.pem", Pem("\x1b]0;pwned\x07 KEY\xc2\x9b", key_));
  // The byte 0xFF cannot occur in UTF-8; the message is expected to show U+FFFD (EF BF BD) in its
  // place, while ESC disappears altogether.
  const std::string missing = Path("no\x1b[2Jsuch\xff");
  Check(Sigvet({"-public-key", Path("hostile.pem"), "-signature", Path("sig.pem"), "-message", Path("msg.txt")}),
        {"", "error: " + Path("hostile.pem") + ": expected SLH-DSA PUBLIC KEY, got ]0;pwned KEY\n", 1});
  Check(Sigvet({"-public-key", missing, "-signature", Path("sig.pem"), "-message", Path("msg.txt")}),
        {"", "error: read " + Path("no") + "[2Jsuch\xef\xbf\xbd: no such file or directory\n", 1});
  // Covers the third source of outside text, an option name, which is printed before any file is
  // opened.
  Check(Sigvet({"-verbose\x1b[2J"}), {"", "flag provided but not defined: -verbose[2J\n" + kUsage, 2});
}

// The verdict that could not be written is not a success.
TEST_F(SigvetTest, AWriteErrorOnStandardOutputFails) {
  // Every write to /dev/full fails for lack of space. The shell redirects to it after RunProgram
  // has set up standard output, so nothing is captured there, and a signature that is valid must
  // still end with status 1.
  Check(RunProgram({"sh", "-c", "exec \"$0\" -public-key \"$1\" -signature \"$2\" -message \"$3\" >/dev/full",
                    SIGVET_BINARY, Path("key.pem"), Path("sig.pem"), Path("msg.txt")}),
        {"", "error: write standard output: no space left on device\n", 1});
}

// A key and signature made by an independent implementation must verify.
TEST_F(SigvetTest, AcceptsIndependentSigner) {
  const std::filesystem::path pkg =
      std::filesystem::path(VELTRA_SOURCE_DIR) / "testing/service/node_modules/@noble/post-quantum";
  VELTRA_REQUIRE_TOOL("node");
  VELTRA_REQUIRE(std::filesystem::exists(pkg / "slh-dsa.js"),
                 "independent signer not installed at " + pkg.string() + " (scripts/setup.sh)");
  // The script is given the package folder, the message to sign and the two paths at which the key
  // and signature are expected afterwards.
  const RunResult made = RunProgram(
      {"node", SIGVET_TESTDATA "/sign.mjs", pkg.string(), Path("msg.txt"), Path("ext-key.pem"), Path("ext-sig.pem")});
  // Stops the test here, since the checks below would only repeat that the two files are absent;
  // the script's own error text is shown instead.
  ASSERT_EQ(made.status, 0) << made.err;
  Check(Sigvet({"-public-key", Path("ext-key.pem"), "-signature", Path("ext-sig.pem"), "-message", Path("msg.txt")}),
        {kValid, "", 0});
  // The same key and signature over another message must fail, so that the success above cannot
  // come from accepting everything.
  Check(Sigvet({"-public-key", Path("ext-key.pem"), "-signature", Path("ext-sig.pem"), "-message", Path("empty.txt")}),
        {kInvalid, "", 1});
  // The same in this process on the portable hashes and with every batch
  // kernel the processor has, which the binary alone would not cover.
  for (unsigned features : {0u, unsigned{platform::cpu::kAllFeatures}}) {
    SCOPED_TRACE("features " + std::to_string(features));
    // A named object, so the limit holds to the end of the loop body and covers both messages.
    const platform::cpu::ScopedLimit limit(features);
    for (const auto& [message, want] : {std::pair{"msg.txt", kValid}, std::pair{"empty.txt", kInvalid}}) {
      // Run skips the first element as the program name, so a placeholder is needed in front of
      // the options.
      const std::vector<std::string> argv = {
          "sigvet", "-public-key", Path("ext-key.pem"), "-signature", Path("ext-sig.pem"), "-message", Path(message)};
      std::ostringstream out, err;
      sigvet::Run(argv, out, err);
      EXPECT_EQ(out.str(), want) << message;
    }
  }
}

}  // namespace
}  // namespace veltra::sigvet

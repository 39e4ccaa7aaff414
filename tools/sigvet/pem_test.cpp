/*
 * Feeds DecodeFirstPem a table of texts and checks whether a block comes back and, if one does,
 * its type and decoded bytes. The rows cover accepted layouts, candidates that are skipped in
 * favour of a later block, and texts that hold no usable block. A row with a bad closing line or
 * faulty base64 pins that a candidate is dropped whole, never returned in part.
 */
#include "tools/sigvet/pem.h"

#include <gtest/gtest.h>

namespace veltra::sigvet {
namespace {

// `bytes` is a string so a row can give the decoded data as text; `type` and `bytes` are not
// compared when `found` is false.
struct PemCase {
  const char* name;
  std::string data;
  bool found;
  std::string type;
  std::string bytes;
};

TEST(Pem, FirstWellFormedBlock) {
  // The bodies are short enough to check by hand: "aGVsbG8=" has one pad and gives the five bytes
  // of "hello", "eA==" has two and gives the single byte "x".
  const std::vector<PemCase> cases = {
      {"plain", "-----BEGIN T-----\naGVsbG8=\n-----END T-----\n", true, "T", "hello"},
      {"no final newline", "-----BEGIN T-----\naGVsbG8=\n-----END T-----", true, "T", "hello"},
      {"crlf and trailing blanks", "-----BEGIN T-----  \r\naGVs\r\nbG8=\r\n-----END T----- \r\n", true, "T", "hello"},
      {"text before, second block after",
       "junk\nmore\n-----BEGIN A-----\naGk=\n-----END A-----\n-----BEGIN B-----\neA==\n-----END B-----\n", true, "A",
       "hi"},
      {"headers ignored", "-----BEGIN T-----\nProc-Type: 4,ENCRYPTED\nX: y\n\naGk=\n-----END T-----\n", true, "T",
       "hi"},
      {"empty body", "-----BEGIN T-----\n-----END T-----\n", true, "T", ""},
      {"blanks inside the base64", "-----BEGIN T-----\naG Vs\tbG8=\n-----END T-----\n", true, "T", "hello"},
      {"type with blanks kept as is", "-----BEGIN SLH-DSA PUBLIC KEY-----\naGk=\n-----END SLH-DSA PUBLIC KEY-----\n",
       true, "SLH-DSA PUBLIC KEY", "hi"},
      // Malformed candidates are skipped and the search goes on.
      {"mismatched end skipped", "-----BEGIN A-----\naGk=\n-----END B-----\n-----BEGIN C-----\neA==\n-----END C-----\n",
       true, "C", "x"},
      {"bad base64 skipped", "-----BEGIN A-----\n!!!!\n-----END A-----\n-----BEGIN C-----\neA==\n-----END C-----\n",
       true, "C", "x"},
      {"begin not at line start", "x-----BEGIN A-----\naGk=\n-----END A-----\n", false, "", ""},
      {"no block", "just text\n", false, "", ""},
      {"empty file", "", false, "", ""},
      {"no end line", "-----BEGIN A-----\naGk=\n", false, "", ""},
      {"text after end line", "-----BEGIN A-----\naGk=\n-----END A----- x\n", false, "", ""},
      {"data after padding", "-----BEGIN A-----\naGk=aGk=\n-----END A-----\n", false, "", ""},
      {"missing padding", "-----BEGIN A-----\naGk\n-----END A-----\n", false, "", ""},
      {"bytes above 0x7F in the base64", "-----BEGIN A-----\naG\xC3\xA9k=\n-----END A-----\n", false, "", ""},
      {"type line without dashes", "-----BEGIN A\naGk=\n-----END A-----\n", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = DecodeFirstPem(c.data);
    ASSERT_EQ(block.has_value(), c.found);
    // The assertion above has shown that this row expects no block, and an empty optional must not
    // be dereferenced below.
    if (!block) continue;
    EXPECT_EQ(block->type, c.type);
    EXPECT_EQ(std::string(block->bytes.begin(), block->bytes.end()), c.bytes);
  }
}

}  // namespace
}  // namespace veltra::sigvet

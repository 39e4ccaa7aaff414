// The answer parser over untrusted bytes, fed whole, byte by byte and split
// at every point: framing (Content-Length, chunked with extensions and
// trailers, up to the close), interim answers, reuse of the connection, and
// malformed or cut answers.
#include "api/http_response.h"

#include <vector>

#include <gtest/gtest.h>

namespace veltra::api {
namespace {

// Runs raw HTTP answers through ResponseParser and checks status, body, error text and whether the
// connection may be reused. Parse drives one parser over a list of pieces and flattens what it
// reports into a Parsed. ParseEverySplit calls Parse again and again on the same bytes, cut in
// different places, and holds the outcomes against the uncut one. The table tests give it rows of
// raw text with the expected outcome, while very large inputs go straight to Parse.
struct Parsed {
  bool ok = false;
  // Empty after a complete answer; otherwise the parser's own message, or "incomplete" when the
  // bytes ran out without an error.
  std::string error;
  int status = 0;
  std::string body;
  // Copied from the parser only when no call failed, so after an error this field, the status and
  // the content fields keep their defaults.
  bool reusable = false;
  std::string content_type, content_encoding;
};

// Feeds `pieces` in order; `close` ends the connection after them.
Parsed Parse(const std::vector<std::string_view>& pieces, bool close) {
  // A fresh parser for each run, so nothing left over from one way of cutting the bytes can affect
  // the next.
  ResponseParser p;
  Parsed out;
  // Feeding goes on after the parser is done. The "bytes after the answer" row needs this: cut
  // right after its one-byte body, the second piece reaches a finished parser and must still make
  // the connection not reusable.
  for (std::string_view piece : pieces) {
    // The body gathers in out.body across calls. What was decoded before an error stays there, and
    // ParseEverySplit compares it too, so the partial body may not depend on where the input was
    // cut.
    if (auto st = p.Feed(piece, out.body); !st) {
      out.error = st.error().Message();
      return out;
    }
  }
  // The close matters only to an answer that is still open. One that runs up to the close is
  // completed by Finish; one with a known end is already done, and one cut short gets its error
  // here.
  if (close && !p.Done()) {
    if (auto st = p.Finish(); !st) {
      out.error = st.error().Message();
      return out;
    }
  }
  out.ok = p.Done();
  // No expected error in the tables reads "incomplete", so a bad answer that leaves the parser
  // waiting for more bytes fails its row instead of passing as refused.
  if (!out.ok) out.error = "incomplete";
  out.status = p.Head().status;
  out.reusable = p.Reusable();
  out.content_type = p.Head().content_type;
  out.content_encoding = p.Head().content_encoding;
  return out;
}

// The same bytes whole, one byte at a time, and in two pieces split at
// every offset give the same outcome.
Parsed ParseEverySplit(std::string_view raw, bool close) {
  // The uncut run is the reference for all the others, and also the result handed back to the
  // test.
  const Parsed whole = Parse({raw}, close);
  std::vector<std::string_view> bytes;
  // The pieces are views into raw, not copies. For an empty raw the list stays empty, so this run
  // feeds nothing at all while the whole run feeds one empty piece; both must end alike.
  for (size_t i = 0; i < raw.size(); ++i) bytes.push_back(raw.substr(i, 1));
  const Parsed single = Parse(bytes, close);
  EXPECT_EQ(single.error, whole.error) << "byte by byte";
  EXPECT_EQ(single.body, whole.body) << "byte by byte";
  // Both pieces are never empty: 5 bytes give the cuts 1 to 4, and 0 or 1 byte gives none. Each
  // cut parses the full text again, so the cost grows with the square of the length.
  for (size_t cut = 1; cut < raw.size(); ++cut) {
    const Parsed two = Parse({raw.substr(0, cut), raw.substr(cut)}, close);
    EXPECT_EQ(two.error, whole.error) << "split at " << cut;
    EXPECT_EQ(two.body, whole.body) << "split at " << cut;
    EXPECT_EQ(two.reusable, whole.reusable) << "split at " << cut;
    // One differing offset is enough to report; without the break a single fault could print a
    // failure for nearly every later cut.
    if (two.error != whole.error) break;
  }
  return whole;
}

TEST(ResponseParser, WellFormedAnswers) {
  struct Case {
    const char* name;
    std::string raw;
    bool close;  // the server closes the connection after the bytes
    int status;
    std::string body;
    bool reusable;
  };
  // Where two rules meet, the row shows which one wins. The chunk sizes "A" and "b" are
  // hexadecimal, 10 and 11, giving a body of 21 bytes. The 304 announces 9 bytes but has no body.
  // In "keep-alive, Close" the close wins, in either case of letters. After a 100 and a 103, the
  // status reported is that of the final 201. Only the "up to the close" row has the connection
  // closed, so the others must be complete from their bytes alone.
  const Case cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", true},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, 200, "hi", true},
      {"no reason phrase", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", false, 404, "", true},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=\"v\"\r\nhello\r\n6 ; x\r\n world\r\n"
       "0;last\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
       false, 200, "hello world", true},
      {"chunk sizes in either case",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\nb\r\n"
       "abcdefghijk\r\n0\r\n\r\n",
       false, 200, "0123456789abcdefghijk", true},
      {"up to the close", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}", true, 200, "{\"a\":1}",
       false},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", true},
      {"not modified ignores its length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, 304, "",
       true},
      {"interim answers skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 201 Created\r\n"
       "Content-Length: 1\r\n\r\nx",
       false, 201, "x", true},
      {"connection close", "HTTP/1.1 200 OK\r\nConnection: keep-alive, Close\r\nContent-Length: 1\r\n\r\nx", false, 200,
       "x", false},
      {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, 200, "x", false},
      {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", false, 200,
       "x", true},
      {"bytes after the answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\n", false, 200, "x",
       false},
      // Both framings: the chunked one counts, the connection is not reused.
      {"chunked over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       false, 200, "hello", false},
      // No transfer codings in HTTP/1.0: read, and the connection closed.
      {"HTTP/1.0 with a transfer coding closes",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
       200, "ok", false},
      {"empty list elements beside a coding",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: ,\r\nTransfer-Encoding: , chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
       200, "ok", true},
      // A fold is read as a space (RFC 9112, 5.2), in the head and in the
      // trailers alike.
      {"folded fields", "HTTP/1.1 200 OK\r\nContent-Length:\r\n 2\r\nConnection: keep-alive,\r\n\t \tclose\r\n\r\nok",
       false, 200, "ok", false},
      {"a folded trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n 2\r\n\r\n",
       false, 200, "ok", true},
      {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", false, 200,
       "ok", true},
      // A length is a number, whatever zeros lead it (RFC 9110, 8.6).
      {"leading zeros in the length", "HTTP/1.1 200 OK\r\nContent-Length: 0000000000000000000002\r\n\r\nok", false, 200,
       "ok", true},
      {"equal lengths written apart", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 00002\r\n\r\nok", false,
       200, "ok", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = ParseEverySplit(c.raw, c.close);
    // A failed ASSERT leaves the whole test, so the rows after it do not run; the checks below
    // would mean little for an answer that was not completed.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.body, c.body);
    EXPECT_EQ(p.reusable, c.reusable);
  }
}

// The head's size limit holds for the head and the trailers, not for the
// chunk lines of a body of many small chunks.
TEST(ResponseParser, ManySmallChunks) {
  std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each chunk takes 6 bytes for 1 byte of body, 180,000 bytes in all. That is well past the 70 KB
  // header field refused in MalformedOrCutAnswers, so counting chunk lines against the head's
  // limit would fail here.
  for (int i = 0; i < 30000; ++i) raw += "1\r\nx\r\n";
  raw += "0\r\n\r\n";
  // Fed whole only: trying every cut of a text this long would parse it about 180,000 times.
  const Parsed p = Parse({raw}, false);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.body, std::string(30000, 'x'));
}

TEST(ResponseParser, HeaderFieldsItReads) {
  // The fold and the blanks around it shrink to one space, and blanks at the ends of the value are
  // dropped. The first Content-Type is kept, so "x/y" must not replace it. In the encoding list
  // "identity" counts for nothing, and "GZIP" is reported in lower case.
  const Parsed p = Parse({"HTTP/1.1 200 OK\r\ncontent-type:  text/html; \r\n   charset=utf-8 \r\nContent-Type: x/y\r\n"
                          "Content-Encoding: identity, GZIP\r\nContent-Length: 0\r\n\r\n"},
                         false);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(p.content_encoding, "gzip");
}

TEST(ResponseParser, MalformedOrCutAnswers) {
  // One line of 71,680 letters goes past the limit by itself, while many_fields gets there with
  // short lines, so a limit on single lines alone would not pass both rows.
  const std::string big_field = "X-Big: " + std::string(70 << 10, 'a') + "\r\n";
  std::string many_fields;  // about 100 KB of short lines
  for (int i = 0; i < 10000; ++i) many_fields += "X-A: 123\r\n";
  struct Case {
    const char* name;
    std::string raw;
    // Rows with false must be refused on their bytes alone. Rows with true go on to Finish if the
    // bytes raised no error.
    bool close;
    // Compared as a whole, so the parser's exact wording, quoting and escapes such as \x00 are
    // fixed by this table; a changed message needs its row changed too.
    std::string error;
  };
  // For an answer that is not HTTP/1.x the message quotes the input up to and including the first
  // wrong byte: "HTTP/2" for a status line of that version, but only "I" for "ICY". Inputs with
  // zero bytes are built with an explicit length, since a plain literal would end at the first
  // zero. A complete chunk is not a complete body: after "5", "hello" and a close, the final zero
  // chunk is still lacking, so the answer counts as cut.
  const Case cases[] = {
      {"nothing before the close", "", true, "the server closed the connection before answering"},
      // Judged on the first byte that cannot begin "HTTP/1.", not when a line
      // ends: an HTTP/2 server's SETTINGS frame sends no line feed.
      {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", false,
       "malformed answer: not an HTTP/1.x answer (it begins \"HTTP/2\")"},
      {"an HTTP/2 frame", std::string("\0\0\0\x04\0\0\0\0\0", 9), false,
       "malformed answer: not an HTTP/1.x answer (it begins \"\\x00\")"},
      {"a page without a status line", "<html>", false, "malformed answer: not an HTTP/1.x answer (it begins \"<\")"},
      {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, "malformed answer: bad status line \"HTTP/1.1 20 OK\""},
      {"status below 100", "HTTP/1.1 099 x\r\n\r\n", false, "malformed answer: bad status line \"HTTP/1.1 099 x\""},
      {"no blank before the reason", "HTTP/1.1 200OK\r\n\r\n", false,
       "malformed answer: bad status line \"HTTP/1.1 200OK\""},
      {"not HTTP", "ICY 200 OK\r\n\r\n", false, "malformed answer: not an HTTP/1.x answer (it begins \"I\")"},
      {"control character in the reason", std::string("HTTP/1.1 200 O\0K\r\n\r\n", 19), false,
       "malformed answer: bad status line \"HTTP/1.1 200 O\\x00K\""},
      {"blank in a field name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", false,
       "malformed answer: bad header line \"Bad Name: x\""},
      {"field without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false,
       "malformed answer: bad header line \"NoColon\""},
      {"a fold with no field before it", "HTTP/1.1 200 OK\r\n X-A: 1\r\n\r\n", false,
       "malformed answer: folded header line with no field before it"},
      {"control character in a fold", std::string("HTTP/1.1 200 OK\r\nX-A: 1\r\n \x01\r\n\r\n"), false,
       "malformed answer: bad header line \" \\x01\""},
      {"carriage return inside a line", "HTTP/1.1 200 OK\r\nX-A: 1\r2\r\n\r\n", false,
       "malformed answer: bad header line \"X-A: 1\\r2\""},
      {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", false,
       "malformed answer: bad Content-Length \"12a\""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
       "malformed answer: bad Content-Length \"-1\""},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
       "malformed answer: conflicting Content-Length fields"},
      // 2^64 + 2: read digit by digit into 64 bits, it would wrap to 2.
      {"length past the range", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551618\r\n\r\nok", false,
       "malformed answer: bad Content-Length \"18446744073709551618\""},
      {"other transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false,
       "malformed answer: unsupported transfer coding \"gzip, chunked\""},
      {"empty transfer coding beside a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: ,\r\nContent-Length: 2\r\n\r\nok", false,
       "malformed answer: empty Transfer-Encoding"},
      {"empty transfer coding alone", "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n\r\nok", true,
       "malformed answer: empty Transfer-Encoding"},
      {"content coding it cannot undo", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n", false,
       "unsupported content encoding \"br\""},
      {"protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false,
       "malformed answer: unexpected protocol switch"},
      {"interim answers without end",
       [] {
         std::string raw;
         // Nine interim answers and nothing after them: the parser has to give up by the ninth,
         // not wait for a final answer to judge.
         for (int i = 0; i < 9; ++i) raw += "HTTP/1.1 100 Continue\r\n\r\n";
         return raw;
       }(),
       false, "malformed answer: too many interim answers"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       "malformed answer: bad chunk size line \"zz\""},
      {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       false, "malformed answer: chunk data longer than its size"},
      {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", false,
       "malformed answer: chunk too large"},
      {"a header field too large", "HTTP/1.1 200 OK\r\n" + big_field + "\r\n", false,
       "malformed answer: header block too large"},
      {"too many header fields", "HTTP/1.1 200 OK\r\n" + many_fields + "\r\n", false,
       "malformed answer: header block too large"},
      {"too many trailer fields", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + many_fields + "\r\n",
       false, "malformed answer: trailer block too large"},
      {"chunk data far longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok" + std::string(5000, 'x') + "\r\n0\r\n\r\n", false,
       "malformed answer: chunk data longer than its size"},
      {"chunk size line too long",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;" + std::string(5000, 'x') + "\r\nok\r\n0\r\n\r\n",
       false, "malformed answer: chunk size line too long"},
      {"closed in the header", "HTTP/1.1 200 OK\r\nContent-", true, "the connection closed in the answer's header"},
      {"length body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true,
       "the connection closed before the end of the answer's body"},
      {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
       "the connection closed before the end of the answer's body"},
      {"closed before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true,
       "the connection closed before the end of the answer's body"},
      {"closed in the trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n", true,
       "the connection closed before the end of the answer's body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows of 4096 bytes or more, such as those with 5,000 filler bytes, are fed once, because
    // trying every cut would be too slow.
    const Parsed p = c.raw.size() < 4096 ? ParseEverySplit(c.raw, c.close) : Parse({c.raw}, c.close);
    // EXPECT rather than ASSERT, so the message is still compared and the remaining rows still run
    // after a failure.
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

}  // namespace
}  // namespace veltra::api

// Undoing the content coding of an answer's body under the cap: gzip in
// pieces, several members, corrupt and cut streams, and a gzip bomb that
// stops at the cap.
#include "api/body_decoder.h"

#include <vector>

#include <gtest/gtest.h>

#include "api/gzip_testing.h"

namespace veltra::api {
namespace {

using testutil::Gzip;

struct Decoded {
  std::string body;
  std::string error;  // of Write or Finish
  bool full = false;
};

Decoded Decode(std::string_view encoding, const std::vector<std::string>& pieces, size_t cap) {
  Decoded out;
  auto d = BodyDecoder::For(encoding, cap);
  if (!d) {
    out.error = d.error().Message();
    return out;
  }
  for (const auto& piece : pieces) {
    if (auto st = d->Write(piece, out.body); !st) {
      out.error = st.error().Message();
      return out;
    }
  }
  out.full = d->Full();
  if (auto st = d->Finish(); !st) out.error = st.error().Message();
  return out;
}

// `s` in pieces of `n` bytes.
std::vector<std::string> Pieces(const std::string& s, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); i += n) out.push_back(s.substr(i, n));
  return out;
}

TEST(BodyDecoder, Codings) {
  const std::string text = R"({"servers":[)" + std::string(5000, ' ') + "]}";
  const std::string gz = Gzip(text);
  struct Case {
    const char* name;
    std::string encoding;
    std::vector<std::string> pieces;
    size_t cap;
    std::string body;
    std::string error;
    bool full;
  };
  const Case cases[] = {
      {"not encoded", "", {"abc", "def"}, 100, "abcdef", "", false},
      {"not encoded, cut at the cap", "", {"abc", "def"}, 4, "abcd", "", true},
      {"gzip whole", "gzip", {gz}, 1 << 20, text, "", false},
      {"gzip a byte at a time", "x-gzip", Pieces(gz, 1), 1 << 20, text, "", false},
      {"gzip cut at the cap", "gzip", Pieces(gz, 7), 100, text.substr(0, 100), "", true},
      {"two gzip members", "gzip", {Gzip("hello "), Gzip("world")}, 100, "hello world", "", false},
      {"empty gzip body", "gzip", {}, 100, "", "", false},
      {"gzip cut short", "gzip", {gz.substr(0, gz.size() / 2)}, 1 << 20, "", "gzip: unexpected end of data", false},
      {"not gzip", "gzip", {"plain text, not gzip"}, 100, "", "gzip: incorrect header check", false},
      {"other coding", "br", {"x"}, 100, "", "unsupported content encoding \"br\"", false},
      {"two codings", "gzip, gzip", {"x"}, 100, "", "unsupported content encoding \"gzip, gzip\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.encoding, c.pieces, c.cap);
    EXPECT_EQ(d.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(d.body, c.body);
    }
    EXPECT_EQ(d.full, c.full);
  }
}

// A member that decodes to exactly the cap, its checksum wrong: the cap is
// reached with the last data byte, so the trailer is never judged, whether
// it came in the same read or never arrived. (Stored, so the data bytes
// stand in the member as they are and the cut after them can be found.)
TEST(BodyDecoder, TheCapWinsHoweverTheBodyIsSplit) {
  constexpr size_t kCap = 20000;  // more than one inflate call's output
  std::string data(kCap, 'a');
  for (size_t i = 0; i < kCap; i += 7) data[i] = static_cast<char>('b' + i % 23);
  std::string gz = Gzip(data, Z_NO_COMPRESSION);
  gz[gz.size() - 8] ^= 0x01;  // the CRC-32, first of the trailer's eight bytes
  const size_t data_end = gz.rfind(data.substr(kCap - 64)) + 64;
  ASSERT_EQ(Decode("gzip", {gz}, kCap + 1).error, "gzip: incorrect data check") << "the fixture is not corrupt";

  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  std::vector<Case> cases = {
      {"whole", {gz}},
      {"cut right after the last data byte", {gz.substr(0, data_end)}},
      {"the trailer apart", {gz.substr(0, data_end), gz.substr(data_end)}},
      {"a byte at a time", Pieces(gz, 1)},
  };
  for (size_t cut = 1; cut < gz.size(); cut += 97) cases.push_back({"split", {gz.substr(0, cut), gz.substr(cut)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode("gzip", c.pieces, kCap);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.full);
    EXPECT_TRUE(d.body == data);
  }
}

// A gzip bomb: 100 MiB of zeros in about 100 KiB (a hundred members of
// 1 MiB each). Decoding stops at the cap, and what comes after it is not
// inflated.
TEST(BodyDecoder, GzipBombStopsAtTheCap) {
  const std::string member = Gzip(std::string(size_t{1} << 20, '\0'));
  std::string bomb;
  for (int i = 0; i < 100; ++i) bomb += member;
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  constexpr size_t kCap = size_t{10} << 20;
  auto d = BodyDecoder::For("gzip", kCap);
  ASSERT_TRUE(d);
  std::string body;
  size_t fed = 0;
  for (const auto& piece : Pieces(bomb, 4096)) {
    ASSERT_TRUE(d->Write(piece, body));
    fed += piece.size();
    if (d->Full()) break;
  }
  EXPECT_EQ(body.size(), kCap);
  EXPECT_TRUE(d->Full());
  EXPECT_LT(fed, bomb.size() / 4) << "the stream was read past the cap";
  EXPECT_TRUE(d->Finish());
}

}  // namespace
}  // namespace veltra::api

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

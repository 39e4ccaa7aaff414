// The API transport's reading of an answer (framing, content coding, cap),
// as the transport does it. The first byte picks where the bytes are split
// in two and whether the connection ends after them; the rest is what the
// server sent. Split or whole, the outcome is the same, and the decoded
// body never grows past its cap.
#include <string>

#include "api/answer_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kCap = 4096;

struct Outcome {
  std::string error;
  long status = 0;
  std::string body;
  bool done = false, reusable = false;
};

Outcome Read(std::string_view a, std::string_view b, bool close) {
  Outcome out;
  veltra::api::AnswerReader r(kCap);
  for (std::string_view piece : {a, b}) {
    if (r.Done() || piece.empty()) continue;
    if (auto st = r.Absorb(piece); !st) {
      out.error = st.error().Message();
      return out;
    }
  }
  if (close && !r.Done()) {
    if (auto st = r.End(); !st) {
      out.error = st.error().Message();
      return out;
    }
  }
  out.done = r.Done();
  out.reusable = r.Reusable();
  auto resp = r.Take();
  out.status = resp.status;
  out.body = std::move(resp.body);
  veltra::fuzz::Require(out.body.size() <= kCap, "the decoded body stays within its cap");
  veltra::fuzz::Require(!out.reusable || out.done, "only a complete answer leaves the connection reusable");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto bytes = veltra::fuzz::Text(data + 1, size - 1);
  const bool close = (data[0] & 0x80) != 0;
  const size_t cut = (data[0] & 0x7f) * bytes.size() / 0x7f;
  const Outcome whole = Read(bytes, {}, close);
  const Outcome split = Read(bytes.substr(0, cut), bytes.substr(cut), close);
  veltra::fuzz::Require(whole.error == split.error, "the same error in pieces");
  veltra::fuzz::Require(whole.body == split.body && whole.status == split.status && whole.done == split.done,
                        "the same answer in pieces");
  // Bytes after a complete answer are only seen when they came in the same
  // read; later ones are found by the pool's check before the connection is
  // used again.
  veltra::fuzz::Require(!whole.reusable || split.reusable, "a reusable connection in pieces too");
  return 0;
}

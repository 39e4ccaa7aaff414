// One answer as its bytes come off a connection: the parser for the framing,
// the decoder for the content coding, the cap on the decoded body. No I/O
// of its own, so the fuzz target reads answers exactly as the transport
// does.
//
//   AnswerReader r;
//   while (!r.Done()) { n = read(...); st = n == 0 ? r.End() : r.Absorb({buf, n}); }
//   HttpResponse resp = r.Take();
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/body_decoder.h"
#include "api/http_response.h"
#include "api/transport.h"
#include "core/error.h"

namespace veltra::api {

class AnswerReader {
 public:
  explicit AnswerReader(size_t cap = kMaxBody) : cap_(cap) {}

  // Bytes from the connection. Body bytes before a framing error are
  // decoded first, so the first fault in the stream is the one reported
  // however the reads fell.
  core::Status Absorb(std::string_view bytes);
  // The connection ended before Done().
  core::Status End();

  // Nothing more to read: the answer is complete, or its decoded body
  // reached the cap (the rest is never read).
  bool Done() const { return parser_.Done() || (decoder_ && decoder_->Full()); }
  // The answer's head has been read and accepted; what fails from here on
  // fails in its body.
  bool HeadDone() const { return parser_.HeadDone(); }
  // Complete, and the connection may serve another request. Never once
  // the cap cut the body: how much of the rest had been read by then
  // depends on how the reads fell.
  bool Reusable() const { return parser_.Reusable() && !(decoder_ && decoder_->Full()); }
  // The answer, once Done().
  HttpResponse Take();

 private:
  core::Status Decode(core::Status framing);

  size_t cap_;
  ResponseParser parser_;
  std::optional<BodyDecoder> decoder_;
  std::string raw_;
  std::string body_;
};

}  // namespace veltra::api

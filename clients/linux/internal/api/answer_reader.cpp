/*
 * Turns connection bytes into an HttpResponse: Absorb and End hand the parser's verdict to Decode,
 * which first decodes the body bytes the parser left in raw_.
 */
#include "api/answer_reader.h"

namespace veltra::api {

core::Status AnswerReader::Decode(core::Status framing) {
  if (parser_.HeadDone() && !decoder_) {
    auto d = BodyDecoder::For(parser_.Head().content_encoding, cap_);
    if (!d) return std::unexpected(std::move(d).error());
    decoder_ = std::move(*d);
  }
  if (decoder_ && !raw_.empty()) {
    auto st = decoder_->Write(raw_, body_);
    raw_.clear();
    if (!st) return st;
    // Cut at the cap without an error, whatever follows.
    if (decoder_->Full()) return {};
  }
  // Finish runs only once the framing is complete, to catch a gzip stream that stops early; a
  // framing error is returned as it is.
  if (framing && parser_.Done() && decoder_) return decoder_->Finish();
  return framing;
}

core::Status AnswerReader::Absorb(std::string_view bytes) { return Decode(parser_.Feed(bytes, raw_)); }

core::Status AnswerReader::End() { return Decode(parser_.Finish()); }

HttpResponse AnswerReader::Take() {
  HttpResponse r;
  r.status = parser_.Head().status;
  r.content_type = parser_.Head().content_type;
  r.location = parser_.Head().location;
  r.body = std::move(body_);
  r.cut = decoder_ && decoder_->Full();
  return r;
}

}  // namespace veltra::api

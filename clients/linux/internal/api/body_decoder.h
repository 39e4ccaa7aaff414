// An answer's body with its content coding undone as it arrives, under a
// cap on the decoded size. A few kilobytes of gzip can expand to
// gigabytes, so decoding stops at the cap and the rest is never inflated.
//
//   auto dec = BodyDecoder::For(head.content_encoding, kMaxBody);
//   dec->Write(raw, body);           // body grows, at most to the cap
//   if (dec->Full()) ...             // cut at the cap: stop reading
//   dec->Finish();                   // at the end of the body
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::api {

class BodyDecoder {
 public:
  // For the codings of a Content-Encoding field: none (or "identity") and
  // "gzip" ("x-gzip"); any other is an error.
  static core::Result<BodyDecoder> For(std::string_view encoding, size_t cap);

  // Decodes `in` and appends the result to `out` until `out` holds the
  // cap; input after that is dropped.
  core::Status Write(std::string_view in, std::string& out);
  // The body ended: a gzip stream must be complete (an empty body is).
  core::Status Finish() const;
  // The decoded body reached the cap.
  bool Full() const { return full_; }

 private:
  struct StreamDeleter {
    void operator()(z_stream* z) const;
  };

  explicit BodyDecoder(size_t cap) : cap_(cap) {}
  core::Status Inflate(std::string_view in, std::string& out);

  size_t cap_;
  std::unique_ptr<z_stream, StreamDeleter> gzip_;  // null: the body is not encoded
  bool full_ = false;
  bool any_input_ = false;
  bool member_ended_ = false;  // the last gzip member read to its end
};

}  // namespace veltra::api

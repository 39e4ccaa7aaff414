// The answer of an HTTP/1.1 server, read from untrusted bytes that arrive
// in pieces of any size: the status line, the header fields and the
// framing of the body (Content-Length; chunked, with chunk extensions and
// trailers; or up to the end of the connection). The body comes out still
// content-encoded; a content coding other than gzip is refused with the
// header. Interim answers (1xx) are read and skipped.
//
//   ResponseParser p;
//   std::string body;
//   while (!p.Done()) {
//     n = read(...);
//     st = n == 0 ? p.Finish() : p.Feed({buf, n}, body);   // body grows
//   }
//   p.Head().status ... p.Reusable() ...
//
// Limits: the status line and the header fields of one answer at most
// 64 KiB, a chunk-size line (with its extensions) at most 4 KiB, the
// trailers at most 64 KiB, a Content-Length at most 2^63 - 1. A malformed
// answer is an error and leaves the parser failed; an answer whose first
// bytes cannot begin "HTTP/1." fails on the first byte that shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace veltra::api {

struct ResponseHead {
  int status = 0;
  int minor_version = 1;         // HTTP/1.<minor>
  std::string content_type;      // as sent, surrounding blanks removed; empty when absent
  std::string location;          // the first Location field as sent, surrounding blanks removed
  std::string content_encoding;  // lower-cased codings, "identity" dropped; empty when none
  bool close = false;            // the connection ends after this answer
};

class ResponseParser {
 public:
  // Reads all of `in`, appending body bytes to `body`. Bytes after the end
  // of the answer are dropped (they make the connection unusable).
  core::Status Feed(std::string_view in, std::string& body);
  // The connection ended: completes a body that runs to the end; an error
  // when the answer is not complete.
  core::Status Finish();

  // The final (not interim) answer's header fields have been read and its
  // framing accepted. (Also after a later error in the body.)
  bool HeadDone() const { return head_done_; }
  bool Done() const { return state_ == State::kDone; }
  const ResponseHead& Head() const { return head_; }
  // Complete, the server keeps the connection open, and nothing followed.
  bool Reusable() const { return Done() && !head_.close && !extra_; }

 private:
  enum class State {
    kStatusLine,
    kHeaders,
    kLengthBody,
    kChunkSize,
    kChunkData,
    kChunkEnd,
    kTrailers,
    kUntilClose,
    kDone,
    kFailed,
  };

  // Collects one line up to its line feed (pieces may split it anywhere);
  // true with `line_` whole and its CR LF or LF removed.
  core::Result<bool> TakeLine(std::string_view& in, size_t limit);
  // The bytes of the status line so far, `line_` and what `in` holds up to
  // its line feed, checked against "HTTP/1." as they come, so that an
  // answer of another protocol (an HTTP/2 frame, which has no line feed to
  // wait for) fails at once.
  core::Status StatusLineStart(std::string_view in);
  core::Status StatusLine(std::string_view line);
  // One line of the header fields or the trailers: folded onto the field
  // before it, or the start of the next (the one before is read then), or
  // the empty line that ends them.
  core::Status FieldLine(std::string_view line);
  // One whole field.
  core::Status HeaderLine(std::string_view line);
  core::Status EndOfHead();
  core::Status ChunkSize(std::string_view line);
  core::Status Fail(core::Error e);

  State state_ = State::kStatusLine;
  ResponseHead head_;
  std::string line_;
  std::string field_;      // the field line read last, with its folds; not read yet
  size_t head_bytes_ = 0;  // status line and header fields (or trailers) so far
  uint64_t left_ = 0;      // of the Content-Length body or of the current chunk
  bool has_length_ = false;
  bool has_transfer_encoding_ = false;  // even one that names no coding
  std::vector<std::string> transfer_codings_;
  bool keep_alive_ = false;  // "Connection: keep-alive" (for an HTTP/1.0 answer)
  bool seen_content_type_ = false;
  bool seen_location_ = false;
  bool head_done_ = false;
  int interim_ = 0;     // 1xx answers before this one
  bool fed_ = false;    // any byte arrived
  bool extra_ = false;  // bytes followed the answer
};

}  // namespace veltra::api

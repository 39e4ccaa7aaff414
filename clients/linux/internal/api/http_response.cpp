#include "api/http_response.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "api/http_text.h"
#include "core/text.h"

namespace veltra::api {
namespace {

constexpr size_t kMaxHead = size_t{64} << 10;
constexpr size_t kMaxChunkLine = size_t{4} << 10;
// The largest Content-Length taken: what a signed 64-bit size holds.
constexpr uint64_t kMaxLength = std::numeric_limits<int64_t>::max();
// What every status line begins with.
constexpr std::string_view kVersionPrefix = "HTTP/1.";
// Bytes where a chunk's data should have ended, however they arrive.
constexpr std::string_view kChunkOverrun = "chunk data longer than its size";
// 1xx answers (100 Continue, 103 Early Hints) in front of the real one.
constexpr int kMaxInterim = 8;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comma-separated tokens of a list-valued field, lower-cased, empty
// elements dropped.
std::vector<std::string> Tokens(std::string_view value) {
  std::vector<std::string> out;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (!item.empty()) out.push_back(core::AsciiLower(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

// What the server sent, quoted and cut short, for an error text.
std::string Quote(std::string_view s) { return fmt::format("{:?}", s.substr(0, 64)); }

}  // namespace

core::Status ResponseParser::Fail(core::Error e) {
  state_ = State::kFailed;
  return std::unexpected(core::Error::Wrap("malformed answer", std::move(e)));
}

core::Result<bool> ResponseParser::TakeLine(std::string_view& in, size_t limit) {
  const size_t lf = in.find('\n');
  const size_t take = lf == std::string_view::npos ? in.size() : lf;
  if (line_.size() + take > limit) {
    std::string_view what = "header block too large";  // the status line and the header fields
    if (state_ == State::kTrailers) what = "trailer block too large";
    if (state_ == State::kChunkSize) what = "chunk size line too long";
    if (state_ == State::kChunkEnd) what = kChunkOverrun;  // as when the line ends
    return std::unexpected(Fail(core::Error(std::string(what))).error());
  }
  line_.append(in.substr(0, take));
  in.remove_prefix(lf == std::string_view::npos ? take : take + 1);
  if (lf == std::string_view::npos) return false;
  if (line_.ends_with('\r')) line_.pop_back();
  return true;
}

core::Status ResponseParser::StatusLineStart(std::string_view in) {
  const std::string_view next = in.substr(0, std::min(in.find('\n'), kVersionPrefix.size() - line_.size()));
  for (size_t i = 0; i < next.size(); ++i) {
    if (next[i] == kVersionPrefix[line_.size() + i]) continue;
    // Quoted up to the first byte that differs, which every split of the
    // same bytes has seen by now: one text however they arrive.
    return Fail(
        core::Errorf("not an HTTP/1.x answer (it begins {})", Quote(line_ + std::string(next.substr(0, i + 1)))));
  }
  return {};
}

core::Status ResponseParser::StatusLine(std::string_view line) {
  // "HTTP/1.1 200 OK" or "HTTP/1.1 200": version, three digits, reason.
  const bool shape =
      line.size() >= 12 && line.starts_with(kVersionPrefix) && line[7] >= '0' && line[7] <= '9' && line[8] == ' ' &&
      std::all_of(line.begin() + 9, line.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) &&
      (line.size() == 12 || line[12] == ' ') && IsFieldText(line.substr(std::min<size_t>(line.size(), 12)));
  if (!shape) return Fail(core::Errorf("bad status line {}", Quote(line)));
  head_.minor_version = line[7] - '0';
  head_.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (head_.status < 100) return Fail(core::Errorf("bad status line {}", Quote(line)));
  state_ = State::kHeaders;
  return {};
}

core::Status ResponseParser::FieldLine(std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded line (obs-fold) goes on the field before it: a user agent
    // reads the fold, with the blanks around its line break, as a space
    // (RFC 9112, 5.2).
    if (field_.empty()) return Fail(core::Error("folded header line with no field before it"));
    if (!IsFieldText(line)) return Fail(core::Errorf("bad header line {}", Quote(line)));
    while (field_.ends_with(' ') || field_.ends_with('\t')) field_.pop_back();
    field_ += ' ';
    field_.append(TrimBlanks(line));
    return {};
  }
  // The field before is whole now.
  if (!field_.empty()) {
    const std::string field = std::exchange(field_, {});
    if (auto st = HeaderLine(field); !st) return st;
  }
  if (!line.empty()) {
    field_ = std::string(line);
    return {};
  }
  if (state_ == State::kTrailers) {
    state_ = State::kDone;
    return {};
  }
  return EndOfHead();
}

core::Status ResponseParser::HeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar) ||
      !IsFieldText(line.substr(colon + 1))) {
    return Fail(core::Errorf("bad header line {}", Quote(line)));
  }
  if (state_ == State::kTrailers) return {};  // trailer fields carry nothing this client uses

  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  const std::string key = core::AsciiLower(name);
  if (key == "content-length") {
    // A number, whatever zeros lead it (RFC 9110, 8.6): read as a value up
    // to kMaxLength, not counted in digits.
    uint64_t n = 0;
    bool ok = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9' || n > (kMaxLength - static_cast<uint64_t>(c - '0')) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok) return Fail(core::Errorf("bad Content-Length {}", Quote(value)));
    if (has_length_ && n != left_) return Fail(core::Error("conflicting Content-Length fields"));
    has_length_ = true;
    left_ = n;
  } else if (key == "transfer-encoding") {
    has_transfer_encoding_ = true;
    for (auto& t : Tokens(value)) transfer_codings_.push_back(std::move(t));
  } else if (key == "connection") {
    for (const auto& t : Tokens(value)) {
      if (t == "close") head_.close = true;
      if (t == "keep-alive") keep_alive_ = true;
    }
  } else if (key == "content-type") {
    if (!seen_content_type_) head_.content_type = std::string(value);
    seen_content_type_ = true;
  } else if (key == "location") {
    if (!seen_location_) head_.location = std::string(value);
    seen_location_ = true;
  } else if (key == "content-encoding") {
    for (const auto& t : Tokens(value)) {
      if (t == "identity") continue;
      if (!head_.content_encoding.empty()) head_.content_encoding += ", ";
      head_.content_encoding += t;
    }
  }
  return {};
}

core::Status ResponseParser::EndOfHead() {
  if (head_.status < 200) {
    // An interim answer: the real one follows on the same connection.
    if (head_.status == 101) return Fail(core::Error("unexpected protocol switch"));
    const int interim = interim_ + 1;
    if (interim > kMaxInterim) return Fail(core::Error("too many interim answers"));
    *this = ResponseParser();
    fed_ = true;
    interim_ = interim;
    return {};
  }
  // A coding the client cannot undo fails here, where it is read, rather
  // than wherever the body happens to be split.
  const std::string& coding = head_.content_encoding;
  if (!coding.empty() && coding != "gzip" && coding != "x-gzip") {
    state_ = State::kFailed;
    return core::Fail(core::Errorf("unsupported content encoding {}", Quote(coding)));
  }
  if (head_.minor_version == 0 && !keep_alive_) head_.close = true;
  // An HTTP/1.0 answer has no transfer codings: one that names them has
  // faulty framing, and the connection ends after it (RFC 9112, 6.1).
  if (head_.minor_version == 0 && has_transfer_encoding_) head_.close = true;
  if (head_.status == 204 || head_.status == 304) {
    state_ = State::kDone;
  } else if (has_transfer_encoding_) {
    // A field of empty list elements only ("Transfer-Encoding: ,") names
    // no coding, which RFC 9112 calls faulty framing: read by its length
    // here, the body could be read another way by a proxy in front.
    if (transfer_codings_.empty()) return Fail(core::Error("empty Transfer-Encoding"));
    if (transfer_codings_ != std::vector<std::string>{"chunked"}) {
      std::string codings;
      for (const auto& t : transfer_codings_) codings += (codings.empty() ? "" : ", ") + t;
      return Fail(core::Errorf("unsupported transfer coding {}", Quote(codings)));
    }
    // Both framings at once is how requests are smuggled; the chunked one
    // counts and the connection is not used again.
    if (has_length_) head_.close = true;
    state_ = State::kChunkSize;
  } else if (has_length_) {
    state_ = left_ == 0 ? State::kDone : State::kLengthBody;
  } else {
    head_.close = true;
    state_ = State::kUntilClose;
  }
  // Only now: a framing refused above fails the head, not the body.
  head_done_ = true;
  head_bytes_ = 0;
  return {};
}

core::Status ResponseParser::ChunkSize(std::string_view line) {
  size_t digits = 0;
  uint64_t size = 0;
  for (; digits < line.size(); ++digits) {
    const char c = line[digits];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) break;
    if (size > (uint64_t{1} << 56)) return Fail(core::Error("chunk too large"));
    size = size * 16 + static_cast<uint64_t>(v);
  }
  std::string_view rest = TrimBlanks(line.substr(digits));
  if (digits == 0 || (!rest.empty() && (rest.front() != ';' || !IsFieldText(rest)))) {
    return Fail(core::Errorf("bad chunk size line {}", Quote(line)));
  }
  // Extensions after ";" are allowed and ignored.
  left_ = size;
  state_ = size == 0 ? State::kTrailers : State::kChunkData;
  return {};
}

core::Status ResponseParser::Feed(std::string_view in, std::string& body) {
  if (!in.empty()) fed_ = true;
  while (!in.empty()) {
    switch (state_) {
      case State::kFailed:
        return std::unexpected(core::Error("malformed answer"));
      case State::kDone:
        extra_ = true;
        return {};
      case State::kLengthBody:
      case State::kChunkData: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, in.size()));
        body.append(in.substr(0, n));
        in.remove_prefix(n);
        left_ -= n;
        if (left_ == 0) state_ = state_ == State::kLengthBody ? State::kDone : State::kChunkEnd;
        break;
      }
      case State::kUntilClose:
        body.append(in);
        in = {};
        break;
      default: {
        const bool head = state_ == State::kStatusLine || state_ == State::kHeaders || state_ == State::kTrailers;
        if (state_ == State::kStatusLine && line_.size() < kVersionPrefix.size()) {
          if (auto st = StatusLineStart(in); !st) return st;
        }
        const size_t limit = head ? kMaxHead - std::min(head_bytes_, kMaxHead) : kMaxChunkLine;
        auto whole = TakeLine(in, limit);
        if (!whole) return std::unexpected(std::move(whole).error());
        if (!*whole) break;
        const std::string line = std::move(line_);
        line_.clear();
        if (head) head_bytes_ += line.size() + 1;
        core::Status st;
        if (state_ == State::kStatusLine) {
          st = StatusLine(line);
        } else if (state_ == State::kChunkSize) {
          st = ChunkSize(line);
        } else if (state_ == State::kChunkEnd) {
          if (!line.empty()) return Fail(core::Error(std::string(kChunkOverrun)));
          state_ = State::kChunkSize;
        } else {  // a header or trailer field, or the empty line after them
          st = FieldLine(line);
        }
        if (!st) return st;
      }
    }
  }
  return {};
}

core::Status ResponseParser::Finish() {
  switch (state_) {
    case State::kDone:
      return {};
    case State::kUntilClose:
      state_ = State::kDone;
      return {};
    case State::kFailed:
      return std::unexpected(core::Error("malformed answer"));
    case State::kStatusLine:
    case State::kHeaders:
      state_ = State::kFailed;
      if (!fed_) return std::unexpected(core::Error("the server closed the connection before answering"));
      return std::unexpected(core::Error("the connection closed in the answer's header"));
    default:
      state_ = State::kFailed;
      return std::unexpected(core::Error("the connection closed before the end of the answer's body"));
  }
}

}  // namespace veltra::api

#include "api/body_decoder.h"

#include <algorithm>

#include <fmt/format.h>

namespace veltra::api {

void BodyDecoder::StreamDeleter::operator()(z_stream* z) const {
  inflateEnd(z);
  delete z;
}

core::Result<BodyDecoder> BodyDecoder::For(std::string_view encoding, size_t cap) {
  BodyDecoder d(cap);
  if (encoding.empty()) return d;
  if (encoding != "gzip" && encoding != "x-gzip") {
    return core::Fail(core::Errorf("unsupported content encoding {:?}", encoding.substr(0, 64)));
  }
  auto z = std::make_unique<z_stream>();
  // 16 + 15: a gzip wrapper and the largest window.
  if (inflateInit2(z.get(), 16 + MAX_WBITS) != Z_OK) return core::Fail("gzip: cannot start the decoder");
  d.gzip_.reset(z.release());
  return d;
}

core::Status BodyDecoder::Write(std::string_view in, std::string& out) {
  if (full_ || in.empty()) return {};
  any_input_ = true;
  if (!gzip_) {
    const size_t room = cap_ - std::min(cap_, out.size());
    out.append(in.substr(0, room));
    full_ = in.size() >= room && out.size() >= cap_;
    return {};
  }
  return Inflate(in, out);
}

core::Status BodyDecoder::Inflate(std::string_view in, std::string& out) {
  z_stream& z = *gzip_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  while (z.avail_in > 0 && !full_) {
    if (member_ended_) {
      // Another gzip member follows the one that ended.
      inflateReset(&z);
      member_ended_ = false;
    }
    const size_t room = cap_ - std::min(cap_, out.size());
    const size_t ask = std::min(sizeof buf, room);
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = static_cast<uInt>(ask);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t made = ask - z.avail_out;
    out.append(buf, made);
    // The cap wins once reached: what the stream holds after it, a fault
    // in the trailer included, is never judged. Otherwise the same body
    // would fail whole (the check read in the same call) and pass when cut
    // right after the data.
    if (out.size() >= cap_) {
      full_ = true;
      break;
    }
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
    } else if (rc == Z_BUF_ERROR && made == 0) {
      break;  // needs more input than this piece had
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return core::Fail(core::Errorf("gzip: {}", z.msg != nullptr ? z.msg : "corrupt data"));
    }
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  return {};
}

core::Status BodyDecoder::Finish() const {
  if (!gzip_ || full_ || !any_input_ || member_ended_) return {};
  return core::Fail("gzip: unexpected end of data");
}

}  // namespace veltra::api

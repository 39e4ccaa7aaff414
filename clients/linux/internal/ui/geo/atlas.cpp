/*
 * Decodes the binary country atlas into a map from code to shape. DecodeAtlas turns base64 into
 * bytes, ReadAtlas walks them with a cursor, and Shapes keeps the compiled-in result for the life
 * of the process. The cursor's read methods do not check bounds themselves, so ReadAtlas confirms
 * there is room before each group of reads.
 */
#include "ui/geo/atlas.h"

#include <cstring>

#include "core/encoding.h"

namespace veltra::geo {

namespace {

// A bounds-checked little-endian cursor over the atlas bytes.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : d_(data) {}

  // Comparing with what is left avoids an overflow in pos_ + n, but needs pos_ never to pass the
  // end, since the subtraction is unsigned.
  bool Has(size_t n) const { return n <= d_.size() - pos_; }
  void Skip(size_t n) { pos_ += n; }
  uint8_t U8() { return d_[pos_++]; }
  uint16_t U16() {
    const uint16_t v = static_cast<uint16_t>(d_[pos_] | d_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  int32_t I32() {
    uint32_t v = 0;
    // Goes from the highest byte down: 01 02 00 00 gives 0x0201, or 513.
    for (int i = 3; i >= 0; --i) v = v << 8 | d_[pos_ + i];
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  std::string Text(size_t n) {
    std::string s(reinterpret_cast<const char*>(d_.data() + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

constexpr size_t kHeader = 10;

}  // namespace

Atlas ReadAtlas(std::span<const uint8_t> data) {
  Atlas atlas;
  if (data.size() < kHeader || std::memcmp(data.data(), "ATL1", 4) != 0) return atlas;
  Reader r(data);
  r.Skip(4);
  const int count = r.U16();
  const int32_t scale_units = r.I32();
  if (scale_units == 0) return atlas;
  // A double, so that the divisions below keep the fraction: 5866 / 1000 is 5.866.
  const double scale = scale_units;

  for (int rec = 0; rec < count; ++rec) {
    if (!r.Has(3)) break;
    std::string code = r.Text(2);
    const size_t name_len = r.U8();
    // The name, four box values of 4 bytes and the ring count; "Germany" needs 7 + 16 + 1 = 24.
    if (!r.Has(name_len + 4 * 4 + 1)) break;
    Shape s;
    s.name = r.Text(name_len);
    s.min_x = r.I32() / scale;
    s.min_y = r.I32() / scale;
    s.max_x = r.I32() / scale;
    s.max_y = r.I32() / scale;
    const int ring_count = r.U8();
    bool cut = false;
    for (int i = 0; i < ring_count && !cut; ++i) {
      if (!r.Has(2)) {
        cut = true;
        break;
      }
      const size_t points = r.U16();
      if (!r.Has(points * 4)) {
        cut = true;
        break;
      }
      std::vector<uint16_t> ring(points * 2);
      for (auto& v : ring) v = r.U16();
      s.rings.push_back(std::move(ring));
    }
    if (cut) break;
    if (!s.rings.empty()) atlas.insert_or_assign(std::move(code), std::move(s));
  }
  return atlas;
}

Atlas DecodeAtlas(std::string_view text) {
  auto bytes = core::Base64Decode(text);
  if (!bytes) return {};
  return ReadAtlas(*bytes);
}

const Atlas& Shapes() {
  // A function-local static is initialised exactly once, also when several
  // threads ask first at the same time.
  static const Atlas atlas = DecodeAtlas(kAtlasText);
  return atlas;
}

}  // namespace veltra::geo

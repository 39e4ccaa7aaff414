#include "ui/geo/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltra::geo {

namespace {

struct Dot {
  double x, y;
};

// A cast to int that stays defined for any double: the atlas is ours, but
// a damaged record must not turn a far-off coordinate into undefined
// behaviour. Values this large lie outside every raster anyway.
int Trunc(double v) {
  if (std::isnan(v)) return -1;
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Buffers kept per thread from one render to the next: an outline of 400
// by 400 cells needs some 200 KB of them, and fresh pages each time cost
// more than the drawing.
struct Scratch {
  std::vector<uint8_t> cells;
  std::vector<int> start, next;
  std::vector<double> xs;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// The dot raster kept as the Braille bits of its cells, so that encoding
// is one pass and a filled span sets whole cells at a time.
class Raster {
 public:
  Raster(int cols, int rows, std::vector<uint8_t>& cells)
      : cols_(cols), rows_(rows), w_(2 * cols), h_(4 * rows), cells_(cells) {
    cells_.assign(size_t(cols) * rows, 0);
  }

  int Width() const { return w_; }
  int Height() const { return h_; }

  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    cells_[size_t(y / 4) * cols_ + x / 2] |= Bit(x & 1, y & 3);
  }

  // Dots x0..x1 inclusive of row y, both already within the raster.
  void Span(int x0, int x1, int y) {
    uint8_t* row = &cells_[size_t(y / 4) * cols_];
    const uint8_t left = Bit(0, y & 3), right = Bit(1, y & 3);
    int c0 = x0 / 2, c1 = x1 / 2;
    if (x0 & 1) row[c0++] |= right;
    if (!(x1 & 1)) row[c1--] |= left;
    // The whole cells between: a plain loop the compiler vectorises.
    const uint8_t both = left | right;
    for (int c = c0; c <= c1; ++c) row[c] |= both;
  }

  std::vector<std::string> Encode() const {
    std::vector<std::string> lines(rows_);
    for (int r = 0; r < rows_; ++r) {
      std::string& line = lines[r];
      line.resize(size_t(cols_) * 3);
      const uint8_t* row = &cells_[size_t(r) * cols_];
      char* out = line.data();
      for (int c = 0; c < cols_; ++c) {
        // U+2800 + bits, as UTF-8: E2, A0 + (bits >> 6), 80 + (bits & 0x3F).
        out[3 * c] = '\xE2';
        out[3 * c + 1] = static_cast<char>(0xA0 + (row[c] >> 6));
        out[3 * c + 2] = static_cast<char>(0x80 + (row[c] & 0x3F));
      }
    }
    return lines;
  }

 private:
  // Left column from the top 0x01 0x02 0x04 0x40, right 0x08 0x10 0x20 0x80.
  static uint8_t Bit(int col, int row) {
    static constexpr uint8_t kBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    return kBits[col][row];
  }

  int cols_, rows_, w_, h_;
  std::vector<uint8_t>& cells_;
};

std::vector<std::vector<Dot>> Project(const Shape& s, int w, int h) {
  const double span_x = std::max(s.max_x - s.min_x, 1e-9);
  const double span_y = std::max(s.max_y - s.min_y, 1e-9);
  const double k = std::cos((s.min_y + s.max_y) / 2 * std::numbers::pi / 180);
  const double wx = std::max(span_x * k, 1e-9);
  const double scale = std::min((w - 1) / wx, (h - 1) / span_y);
  const double off_x = (w - wx * scale) / 2;
  const double off_y = (h - span_y * scale) / 2;

  std::vector<std::vector<Dot>> rings;
  rings.reserve(s.rings.size());
  for (const auto& ring : s.rings) {
    std::vector<Dot> dots;
    dots.reserve(ring.size() / 2);
    for (size_t i = 0; i + 1 < ring.size(); i += 2) {
      const double lon = s.min_x + ring[i] / 65535.0 * span_x;
      const double lat = s.min_y + ring[i + 1] / 65535.0 * span_y;
      dots.push_back({(lon - s.min_x) * k * scale + off_x, (s.max_y - lat) * scale + off_y});
    }
    rings.push_back(std::move(dots));
  }
  return rings;
}

// Even-odd fill. Each dot row j is crossed at height j + 0.5 by the edges
// whose lower end is at or below it and whose upper end is above it; the
// crossings are collected per row edge by edge, so the work follows the
// number of crossings rather than rows times edges.
void Fill(Raster& r, const std::vector<std::vector<Dot>>& rings, Scratch& scratch) {
  const int h = r.Height(), w = r.Width();
  // Every crossing lands in one flat buffer, row by row: a first pass
  // counts them per row, the second stores them.
  std::vector<int>& start = scratch.start;
  start.assign(size_t(h) + 1, 0);
  auto each_crossing = [&](auto&& emit) {
    for (const auto& ring : rings) {
      const size_t n = ring.size();
      for (size_t i = 0; i < n; ++i) {
        const Dot a = ring[i], b = ring[(i + 1) % n];
        const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        if (!(lo < hi)) continue;
        const int j0 = std::max(0, Trunc(std::floor(lo - 0.5)));
        const int j1 = std::min(h - 1, Trunc(std::ceil(hi)));
        for (int j = j0; j <= j1; ++j) {
          const double y = j + 0.5;
          if (y < lo || y >= hi) continue;
          emit(j, a, b, y);
        }
      }
    }
  };
  each_crossing([&](int j, Dot, Dot, double) { ++start[j + 1]; });
  for (int j = 0; j < h; ++j) start[j + 1] += start[j];
  std::vector<double>& xs = scratch.xs;
  xs.resize(start[h]);
  std::vector<int>& next = scratch.next;
  next.assign(start.begin(), start.end() - 1);
  each_crossing([&](int j, Dot a, Dot b, double y) { xs[next[j]++] = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x); });

  for (int j = 0; j < h; ++j) {
    double* first = xs.data() + start[j];
    // NaN sorts nowhere; a damaged coordinate must not break the order.
    double* last = std::remove_if(first, xs.data() + start[j + 1], [](double x) { return std::isnan(x); });
    std::sort(first, last);
    for (double* p = first; p + 1 < last; p += 2) {
      const double left = std::max(std::floor(p[0]), 0.0);
      const double right = std::min(std::ceil(p[1]), double(w - 1));
      if (left <= right) r.Span(static_cast<int>(left), static_cast<int>(right), j);
    }
  }
}

void Stroke(Raster& r, const std::vector<std::vector<Dot>>& rings) {
  // No edge inside the raster needs more steps than this.
  const int most = 4 * (r.Width() + r.Height());
  for (const auto& ring : rings) {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
      const Dot a = ring[i], b = ring[(i + 1) % n];
      const double dx = b.x - a.x, dy = b.y - a.y;
      const int steps = std::min(Trunc(std::max(std::abs(dx), std::abs(dy))), most) + 1;
      for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps;
        // Truncation toward zero, as a cast does: a dot a little left of
        // the raster still lands in column 0.
        r.Set(Trunc(a.x + t * dx), Trunc(a.y + t * dy));
      }
    }
  }
}

}  // namespace

std::vector<std::string> Render(const Shape& shape, int cols, int rows) {
  Scratch& scratch = ThreadScratch();
  Raster r(cols, rows, scratch.cells);
  const auto rings = Project(shape, r.Width(), r.Height());
  Fill(r, rings, scratch);
  Stroke(r, rings);
  return r.Encode();
}

}  // namespace veltra::geo

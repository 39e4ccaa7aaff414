// The symbol sets of the live views of both front ends (Unicode for
// terminals that can show it, ASCII otherwise) and the spinner.
#pragma once

#include <array>
#include <chrono>
#include <span>
#include <string_view>
#include <vector>

namespace veltra::live {

struct Glyphs {
  std::span<const std::string_view> spinner;
  std::string_view done;
  std::string_view fail;
  std::string_view warn;
  std::string_view skip;
  std::string_view pending;
  std::string_view bullet;
  std::array<std::string_view, 8> spark;  // lowest level first
  std::string_view down;
  std::string_view up;
  std::string_view dot;
  std::string_view box_tl, box_tr, box_bl, box_br;
  std::string_view box_h, box_v;
};

// The Unicode set when `unicode`, the ASCII set otherwise.
Glyphs GlyphsFor(bool unicode);

class Spinner {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{80};

  // 80 ms per frame from `start`.
  explicit Spinner(std::span<const std::string_view> frames, Clock::time_point start = Clock::now());

  std::chrono::milliseconds Interval() const { return kInterval; }
  // The frame for `now` (empty when there are no frames).
  std::string_view Frame(Clock::time_point now = Clock::now()) const;

 private:
  std::vector<std::string_view> frames_;
  Clock::time_point start_;
};

}  // namespace veltra::live

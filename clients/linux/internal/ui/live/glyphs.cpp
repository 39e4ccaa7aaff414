/*
 * Holds the two symbol tables and turns elapsed time into a spinner frame. Views pick a table once
 * by terminal capability and hand its spinner frames to a Spinner, which keeps no counter: the
 * frame depends only on the time passed since its start.
 */
#include "ui/live/glyphs.h"

namespace veltra::live {

namespace {

constexpr std::string_view kBrailleSpinner[] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                                "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
constexpr std::string_view kASCIISpinner[] = {"|", "/", "-", "\\"};

const Glyphs kUnicode{
    .spinner = kBrailleSpinner,
    .done = "\u2713",
    .fail = "\u2717",
    .warn = "!",
    .skip = "-",
    .pending = "\u00B7",
    .bullet = "\u00B7",
    .spark = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"},
    .down = "\u25BC",
    .up = "\u25B2",
    .dot = "\u25CF",
    .box_tl = "\u256D",
    .box_tr = "\u256E",
    .box_bl = "\u2570",
    .box_br = "\u256F",
    .box_h = "\u2500",
    .box_v = "\u2502",
};

// The sparkline has eight entries here too, as its scaling expects, but low levels share a
// character.
const Glyphs kASCII{
    .spinner = kASCIISpinner,
    .done = "+",
    .fail = "x",
    .warn = "!",
    .skip = "-",
    .pending = " ",
    .bullet = "*",
    .spark = {".", ".", ":", ":", "-", "=", "+", "#"},
    .down = "v",
    .up = "^",
    .dot = "*",
    .box_tl = "+",
    .box_tr = "+",
    .box_bl = "+",
    .box_br = "+",
    .box_h = "-",
    .box_v = "|",
};

}  // namespace

Glyphs GlyphsFor(bool unicode) { return unicode ? kUnicode : kASCII; }

Spinner::Spinner(std::span<const std::string_view> frames, Clock::time_point start)
    : frames_(frames.begin(), frames.end()), start_(start) {}

std::string_view Spinner::Frame(Clock::time_point now) const {
  if (frames_.empty()) return {};
  auto ticks = (now - start_) / kInterval;
  // A time before the start would turn into a huge index in the cast below. Otherwise 250 ms / 80
  // ms = 3, the fourth frame.
  if (ticks < 0) ticks = 0;
  return frames_[static_cast<size_t>(ticks) % frames_.size()];
}

}  // namespace veltra::live

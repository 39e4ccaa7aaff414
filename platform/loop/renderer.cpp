#include "platform/loop/renderer.h"

#include <fmt/format.h>

#include "platform/cells/width.h"

namespace veltra::platform::loop {

namespace {

// Synchronised output: terminals that know it show the frame at once,
// others ignore the private mode.
constexpr std::string_view kBeginSync = "\033[?2026h";
constexpr std::string_view kEndSync = "\033[?2026l";
constexpr std::string_view kClearScreen = "\033[0m\033[H\033[2J";
// The reset first: a clear paints with the current background.
constexpr std::string_view kEndLine = "\033[0m\033[K";
constexpr std::string_view kReset = "\033[0m";

}  // namespace

std::string Renderer::Frame(std::string_view view, int width, int height) {
  if (width != width_ || height != height_) full_ = true;
  width_ = width;
  height_ = height;
  std::vector<std::string> lines;
  if (width > 0 && height > 0) {
    size_t start = 0;
    while (static_cast<int>(lines.size()) < height) {
      const size_t nl = view.find('\n', start);
      lines.emplace_back(view.substr(start, nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  std::string out;
  if (full_) out.append(kClearScreen);
  const size_t rows = std::max(lines.size(), last_.size());
  for (size_t i = 0; i < rows; ++i) {
    const std::string_view now = i < lines.size() ? std::string_view(lines[i]) : std::string_view();
    if (full_ ? now.empty() : (i < last_.size() && now == last_[i]) || (i >= last_.size() && now.empty())) continue;
    fmt::format_to(std::back_inserter(out), "\033[{};1H", i + 1);
    const int w = cells::Width(now);
    if (w <= width) {
      out.append(now);
    } else {
      out.append(cells::Cut(now, width));
    }
    // A line that reaches the last column leaves the cursor there with a
    // wrap pending; a clear at that point would erase the last cell.
    out.append(w < width ? kEndLine : kReset);
  }
  last_ = std::move(lines);
  full_ = false;
  if (out.empty()) return out;
  return std::string(kBeginSync) + out + std::string(kEndSync);
}

}  // namespace veltra::platform::loop

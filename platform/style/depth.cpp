/*
 * Keeps one process-wide colour depth in an atomic and fills it on demand: the first ColourDepth
 * call applies the environment rules and stores the result, and later calls just load it. Once
 * SetColourDepth has stored a value, detection is skipped.
 */
#include "platform/style/depth.h"

#include <atomic>
#include <cstdlib>

namespace veltra::platform::style {

namespace {

constexpr int kUnset = -1;
std::atomic<int> g_depth{kUnset};

}  // namespace

Env ProcessEnv() {
  return [](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return std::string(v ? v : "");
  };
}

cells::Depth DetectColourDepth(const Env& env) {
  // NO_COLOR comes first so that it beats a COLORTERM that promises true colour.
  if (!env("NO_COLOR").empty()) return cells::Depth::kNone;
  const std::string colorterm = env("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return cells::Depth::kTrue;
  const std::string term = env("TERM");
  if (term.empty() || term == "dumb") return cells::Depth::kNone;
  if (term.find("256color") != std::string::npos) return cells::Depth::k256;
  return cells::Depth::k16;
}

cells::Depth ColourDepth() {
  int d = g_depth.load(std::memory_order_relaxed);
  if (d == kUnset) {
    const int detected = static_cast<int>(DetectColourDepth(ProcessEnv()));
    // A racing SetColourDepth wins over the detection.
    g_depth.compare_exchange_strong(d, detected);
    // After a successful exchange d still holds kUnset, so the stored value is read again.
    d = g_depth.load(std::memory_order_relaxed);
  }
  return static_cast<cells::Depth>(d);
}

void SetColourDepth(cells::Depth depth) { g_depth.store(static_cast<int>(depth), std::memory_order_relaxed); }

}  // namespace veltra::platform::style

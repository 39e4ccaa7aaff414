#include <charconv>

#include "core/text.h"
#include "health/health.h"

namespace veltra::health {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The last white-space-separated field of `line`, and whether there are at
// least two.
std::optional<std::string_view> lastOfTwoOrMore(std::string_view line) {
  line = core::TrimSpace(line);
  size_t gap = line.size();
  while (gap > 0 && !isSpace(line[gap - 1])) --gap;
  if (gap == 0) return std::nullopt;  // one field, or none
  return line.substr(gap);
}

// A signed decimal 64-bit integer and nothing else.
std::optional<int64_t> parseInt64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<int64_t> NewestHandshakeUnix(std::string_view wg_output) {
  std::string_view rest = core::TrimSpace(wg_output);
  std::optional<int64_t> newest;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    auto field = lastOfTwoOrMore(line);
    if (!field) continue;
    auto t = parseInt64(*field);
    if (t && *t >= 1 && (!newest || *t > *newest)) newest = t;
  }
  return newest;
}

}  // namespace veltra::health

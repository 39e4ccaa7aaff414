/*
 * Answers lookups by country code with an outline, a name or a small icon. The public functions
 * upper-case the code first, because the atlas and the icon table are keyed in upper case. Outline
 * draws the atlas shape and keeps the lines in a cache shared by all threads under a mutex, while
 * Name and Icon search the sorted icon table and fall back to the code itself or an ASCII box.
 */
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text.h"
#include "ui/geo/atlas.h"
#include "ui/geo/geo.h"
#include "ui/geo/icons.h"
#include "ui/geo/render.h"

namespace veltra::geo {

namespace {

constexpr int kMaxCells = 400;
constexpr size_t kCacheLimit = 64;

struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, std::vector<std::string>> lines;
};

Cache& OutlineCache() {
  static Cache cache;
  return cache;
}

}  // namespace

std::vector<std::string> Outline(std::string_view code, int cols, int rows) {
  const Atlas& shapes = Shapes();
  const std::string key_code = core::AsciiUpper(code);
  if (cols <= 0 || rows <= 0) return {};
  const auto it = shapes.find(key_code);
  if (it == shapes.end()) return {};
  // Capped before the key is built, so 1000x1000 and 400x400 share one cache entry.
  cols = std::min(cols, kMaxCells);
  rows = std::min(rows, kMaxCells);

  const std::string key = fmt::format("{}|{}|{}", key_code, cols, rows);
  Cache& cache = OutlineCache();
  {
    std::lock_guard lock(cache.mu);
    // The lines are copied while the lock is held, so another thread's clear cannot remove them
    // midway.
    if (auto hit = cache.lines.find(key); hit != cache.lines.end()) return hit->second;
  }
  // Rendered outside the lock: two callers may draw the same key at once,
  // and the later store wins.
  std::vector<std::string> lines = Render(it->second, cols, rows);
  std::lock_guard lock(cache.mu);
  // Emptied whole rather than evicted one by one: callers ask for a few
  // sizes at a time, and the bound is what matters.
  if (cache.lines.size() > kCacheLimit) cache.lines.clear();
  // The size is tested before this insert, so the map can reach 65 entries; the next store then
  // empties it first.
  cache.lines.insert_or_assign(key, lines);
  return lines;
}

const IconEntry* FindIcon(std::string_view code) {
  const auto it = std::lower_bound(kIcons.begin(), kIcons.end(), code,
                                   [](const IconEntry& e, std::string_view c) { return e.code < c; });
  // lower_bound gives the first entry not below the code, which may be a different one or the end.
  if (it == kIcons.end() || it->code != code) return nullptr;
  return &*it;
}

std::string Name(std::string_view code) {
  std::string upper = core::AsciiUpper(code);
  if (const IconEntry* e = FindIcon(upper)) return std::string(e->name);
  return upper;
}

std::vector<std::string> Icon(std::string_view code) {
  const IconEntry* e = FindIcon(core::AsciiUpper(code));
  if (!e) return ASCIIIcon(code);
  return {std::string(e->rows[0]), std::string(e->rows[1]), std::string(e->rows[2])};
}

std::vector<std::string> ASCIIIcon(std::string_view code) {
  const std::string upper = core::AsciiUpper(code);
  return {"+----+", fmt::format("| {} |", upper.size() == 2 ? upper : "--"), "+----+"};
}

}  // namespace veltra::geo

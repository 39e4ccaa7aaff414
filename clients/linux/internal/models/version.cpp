/*
 * Maps the address and version records to JSON and orders version strings. CompareVersions splits
 * both texts with Pieces, turns each piece into an integer with Number and lets the first
 * difference decide.
 */
#include "models/version.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "models/codec.h"

namespace veltra::models {
namespace {

using codec::Keep;

const auto kWhoAmI = std::make_tuple(Keep("ip", &WhoAmI::IP), Keep("country", &WhoAmI::Country));
const auto kVersion = std::make_tuple(Keep("api_version", &VersionInfo::APIVersion),
                                      Keep("min_client_version", &VersionInfo::MinClientVersion),
                                      Keep("latest_client_version", &VersionInfo::LatestClientVersion));

// The pieces are views into the caller's text and must not outlive it. The result has at least one
// piece, even for empty text, and "1..2" yields an empty middle one.
std::vector<std::string_view> Pieces(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  // Tested after the lower-case letter, so "vV1" loses both letters but "Vv1" only the first.
  if (v.starts_with('V')) v.remove_prefix(1);
  std::vector<std::string_view> out;
  for (;;) {
    const size_t dot = v.find('.');
    out.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

// The number a piece starts with: an optional sign and decimal digits, the
// rest ignored. No number, or one out of range, counts as 0.
int64_t Number(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  // Parsed unsigned because the sign is already consumed; a second sign therefore gives 0.
  uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || ptr == piece.data()) return 0;
  // A magnitude of exactly 2^63 is allowed, as it is the lowest int64; negating in unsigned
  // arithmetic avoids signed overflow.
  if (negative) return n <= uint64_t{1} << 63 ? static_cast<int64_t>(0 - n) : 0;
  return n <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(n) : 0;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const auto pa = Pieces(a);
  const auto pb = Pieces(b);
  const size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    // Padding the shorter version with zeros makes "1.2" equal "1.2.0".
    const int64_t x = i < pa.size() ? Number(pa[i]) : 0;
    const int64_t y = i < pb.size() ? Number(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

core::Json ToJson(const WhoAmI& v) { return codec::Encode(v, kWhoAmI); }
core::Status FromJson(const core::Json& j, WhoAmI& v) { return codec::Decode(j, v, kWhoAmI, "WhoAmI"); }
core::Json ToJson(const VersionInfo& v) { return codec::Encode(v, kVersion); }
core::Status FromJson(const core::Json& j, VersionInfo& v) { return codec::Decode(j, v, kVersion, "VersionInfo"); }

}  // namespace veltra::models

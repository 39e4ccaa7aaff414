// The warrant canary: a signed statement with its date and the date by
// which the next one is due, checked against the canary key pinned at build
// time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/error.h"
#include "core/json.h"

namespace veltra::crypto {

// The document as the service serves it; every member is a string.
struct WarrantCanary {
  std::string Statement;   // "statement", signed
  std::string Date;        // "date", signed, never parsed
  std::string NextUpdate;  // "next_update", signed, YYYY-MM-DD
  std::string SigAlgo;     // "sig_algo", must name SLH-DSA-SHA2-256s
  std::string Signature;   // "signature", standard base64
  std::string PublicKey;   // "public_key", standard base64, must equal the pinned text

  bool operator==(const WarrantCanary&) const = default;
};

core::Json ToJson(const WarrantCanary& c);
core::Status FromJson(const core::Json& j, WarrantCanary& c);

enum class CanaryStatus : int {
  Unavailable = 0,
  Verified = 1,
  Stale = 2,
  Invalid = 3,
  NotPublished = 4,
};

// "Unavailable", "Verified", "Stale", "Invalid", "Not published"; any value
// outside 1..4 is "Unavailable".
std::string_view String(CanaryStatus s);

struct CanaryResult {
  CanaryStatus Status = CanaryStatus::Unavailable;
  std::string Reason;  // empty when Verified

  bool operator==(const CanaryResult&) const = default;
};

inline constexpr std::string_view kCanaryAlgorithm = "SLH-DSA-SHA2-256s";

// Checks the document against the pinned key of the build at the current
// time. Never fails: every problem is an Invalid or Stale result with its
// reason. The signature check costs about a millisecond of hashing.
CanaryResult VerifyCanary(std::string_view statement, std::string_view date, std::string_view next_update,
                          std::string_view sig_algo, std::string_view signature, std::string_view public_key);

// The same check with the pinned key text (standard base64 of the 64-byte
// key; empty means none configured) and the time given.
CanaryResult verifyCanaryAt(std::string_view pinned_key, std::chrono::system_clock::time_point now,
                            const WarrantCanary& c);

}  // namespace veltra::crypto

template <>
struct fmt::formatter<veltra::crypto::CanaryStatus> : fmt::formatter<std::string_view> {
  auto format(veltra::crypto::CanaryStatus s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(veltra::crypto::String(s), ctx);
  }
};

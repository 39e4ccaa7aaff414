/*
 * Turns a signed statement document into a status with a reason. FromJson and ToJson move the six
 * texts between JSON and WarrantCanary through one shared key table. VerifyCanary adds the build's
 * pinned key and the current time, and verifyCanaryAt then runs the checks in a fixed order,
 * returning at the first that fails. Only a document whose signature holds gets as far as the due
 * date, so Stale implies a good signature.
 */
#include "crypto/canary.h"

#include <array>

#include "core/encoding.h"
#include "crypto/canary_date.h"
#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "veltra/build_settings.h"

namespace veltra::crypto {
namespace {

namespace slh = platform::slhdsa;

CanaryResult Invalid(std::string reason) { return {CanaryStatus::Invalid, std::move(reason)}; }
CanaryResult Stale(std::string reason) { return {CanaryStatus::Stale, std::move(reason)}; }

// Index i here must name the same member as index i in Members; swapping two entries in one place
// only would still compile and exchange their texts.
constexpr std::array<std::string_view, 6> kKeys = {"statement", "date",      "next_update",
                                                   "sig_algo",  "signature", "public_key"};

// The members in the order of kKeys (const or not).
template <class C>
auto Members(C& c) {
  // The array holds pointers into c, so it must not outlive it. The deduction needs all six
  // members to have one type.
  return std::array{&c.Statement, &c.Date, &c.NextUpdate, &c.SigAlgo, &c.Signature, &c.PublicKey};
}

}  // namespace

core::Json ToJson(const WarrantCanary& c) {
  core::Json j = core::Json::object();
  const auto members = Members(c);
  for (size_t i = 0; i < kKeys.size(); ++i) j[std::string(kKeys[i])] = *members[i];
  return j;
}

core::Status FromJson(const core::Json& j, WarrantCanary& c) {
  auto members = Members(c);
  for (size_t i = 0; i < kKeys.size(); ++i) {
    // Stops at the first key that fails, so c may then hold the members already read. Keys outside
    // kKeys are not looked at.
    if (auto st = core::ReadField(j, kKeys[i], *members[i]); !st) return st;
  }
  return {};
}

std::string_view String(CanaryStatus s) {
  switch (s) {
    case CanaryStatus::Verified:
      return "Verified";
    case CanaryStatus::Stale:
      return "Stale";
    case CanaryStatus::Invalid:
      return "Invalid";
    case CanaryStatus::NotPublished:
      return "Not published";
    // Also catches integers cast to the enum that name no enumerator, such as 7.
    default:
      return "Unavailable";
  }
}

std::optional<std::chrono::sys_days> ParseCanaryDate(std::string_view s) {
  // The length test comes first because the indexing here and in number relies on exactly ten
  // characters.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto number = [&](size_t at, size_t width) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + width; ++i) {
      // Accepting digits alone rules out signs and spaces, and at most four of them keep v within
      // 9999.
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // Refuses days the calendar lacks, such as 2025-02-29; converting that one to sys_days would
  // give 1 March instead.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

CanaryResult verifyCanaryAt(std::string_view pinned_key, std::chrono::system_clock::time_point now,
                            const WarrantCanary& c) {
  if (c.SigAlgo != kCanaryAlgorithm) return Invalid("Unsupported signature algorithm: " + c.SigAlgo);
  // Must precede the comparison below: with no key configured, a document with an empty public_key
  // would otherwise count as a match.
  if (pinned_key.empty()) return Invalid("Canary verification key not configured");
  // The texts are compared, not the decoded keys: the document must carry
  // the pinned text exactly. The document's key is never used beyond that.
  if (c.PublicKey != pinned_key) return Invalid("Public key mismatch - canary signed by unknown key");
  auto key_bytes = core::Base64Decode(pinned_key);
  if (!key_bytes) return Invalid("Pinned key is not valid base64");
  auto signature = core::Base64Decode(c.Signature);
  if (!signature) return Invalid("Invalid signature encoding");
  auto key = slh::ParsePublicKey(*key_bytes);
  if (!key) return Invalid("Pinned key is not a valid SLH-DSA-SHA2-256s key");

  // These are the exact signed bytes: three members joined by single newlines with none at the
  // end, hence the 2 in the reserve. For example, "s", "d" and "2025-03-10" give
  // "s\nd\n2025-03-10". Signer and verifier must build the same bytes.
  std::string message;
  message.reserve(c.Statement.size() + c.Date.size() + c.NextUpdate.size() + 2);
  message.append(c.Statement).append("\n").append(c.Date).append("\n").append(c.NextUpdate);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  if (!slh::Verify(*key, bytes, *signature)) return Invalid("Signature verification failed");

  // Read only after the signature holds, so a date that cannot be parsed is one the signer wrote,
  // and the result is Stale, not Invalid.
  const auto due = ParseCanaryDate(c.NextUpdate);
  if (!due) return Stale("Unparseable next update: " + c.NextUpdate);
  // Good through the whole of the next_update day (UTC), stale from the
  // first instant after it.
  if (now > std::chrono::system_clock::time_point(*due) + std::chrono::hours(24)) {
    return Stale("Not renewed since " + c.NextUpdate);
  }
  return {CanaryStatus::Verified, ""};
}

CanaryResult VerifyCanary(std::string_view statement, std::string_view date, std::string_view next_update,
                          std::string_view sig_algo, std::string_view signature, std::string_view public_key) {
  // The initialisers go by position and all are strings, so their order must follow the members of
  // WarrantCanary.
  const WarrantCanary c{std::string(statement), std::string(date),      std::string(next_update),
                        std::string(sig_algo),  std::string(signature), std::string(public_key)};
  return verifyCanaryAt(settings::kCanaryPublicKey, std::chrono::system_clock::now(), c);
}

}  // namespace veltra::crypto

// Formatting that the fixed texts of the program need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::core {

// A double-quoted literal with backslash escapes: \" \\ \n \t \r, \xNN for
// other bytes that are not printable or not valid UTF-8, \uNNNN / \UNNNNNNNN
// for non-printable code points (the %q of the texts).
std::string Quote(std::string_view s);

// Durations as the texts print them: "30s", "1.5s", "2m0s", "1h2m3s",
// "250ms", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// A file mode in octal as the texts print it ("0600", "0755").
std::string FormatMode(mode_t mode);

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 with fractional seconds, trailing zeros dropped, and the zone
// offset ("2026-12-15T20:04:55.12+01:00", "...Z" for UTC). `utc_offset`
// absent means the local zone. The zero time (a default SystemTime is the
// Unix epoch, so the zero time is its own marker) is "0001-01-01T00:00:00Z".
std::string FormatRFC3339(SystemTime t, std::optional<std::chrono::seconds> utc_offset = std::nullopt);
std::string FormatRFC3339Zero();
// Parses RFC 3339 (with or without fractional seconds). The zero time gives
// an absent value.
Result<std::optional<SystemTime>> ParseRFC3339(std::string_view s);

// White space trimmed from both ends.
std::string_view TrimSpace(std::string_view s);

// A-Z to a-z (and back), every other byte as it is: for keywords, host
// names and codes, never for text a person reads.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// The authority of a URL that names one, "scheme://[user@]authority..."
// (and, with `network_path`, a reference "//[user@]authority..."): the text
// up to the first "/", "?" or "#", without the user part. nullopt for any
// other text (a path, "mailto:x").
std::optional<std::string_view> UrlAuthority(std::string_view url, bool network_path = false);

}  // namespace veltra::core

// The calendar date of a canary's next_update member.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace veltra::crypto {

// Exactly YYYY-MM-DD: four-digit year, two-digit month and day, a day that
// exists in that month, nothing before or after.
std::optional<std::chrono::sys_days> ParseCanaryDate(std::string_view s);

}  // namespace veltra::crypto

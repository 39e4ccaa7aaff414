// The caller's public address and the service's version information.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace veltra::models {

struct WhoAmI {
  std::string IP;
  std::string Country;

  bool operator==(const WhoAmI&) const = default;
};

struct VersionInfo {
  std::string APIVersion;
  std::string MinClientVersion;
  std::string LatestClientVersion;

  bool operator==(const VersionInfo&) const = default;
};

// Compares dotted versions numerically, piece by piece: -1 when a is older
// than b, 0 when equal, 1 when newer. A leading "v" or "V" is ignored, a
// missing or non-numeric piece counts as 0 (so v1.2 equals 1.2.0 and 1.10
// is newer than 1.9).
int CompareVersions(std::string_view a, std::string_view b);

core::Json ToJson(const WhoAmI& v);
core::Status FromJson(const core::Json& j, WhoAmI& v);
core::Json ToJson(const VersionInfo& v);
core::Status FromJson(const core::Json& j, VersionInfo& v);

}  // namespace veltra::models

/*
 * Compares the running version with the two published ones, stores the outcome in the model's
 * versionCheck and returns the notice to show; versionRowValue later renders that stored outcome.
 * Until one is stored, the row is the version alone.
 */
#include "ui/tui/version_check.h"

#include <string>

#include "models/version.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

loop::Cmd applyVersion(model& m, std::string_view latest, std::string_view min) {
  if (latest.empty() || m.run.version.empty() || m.run.version == "dev") return {};
  // The minimum is tested first: with 1.0 running, 1.2 the minimum and 1.5 the latest, the error
  // names 1.2 and the warning is not reached.
  if (!min.empty() && models::CompareVersions(m.run.version, min) < 0) {
    m.versionCheck.published = std::string(min);
    m.versionCheck.unsupported = true;
    return notice("this build is no longer supported \u2014 install " + std::string(min) + " or later",
                  noticeLevel::error);
  }
  if (models::CompareVersions(m.run.version, latest) < 0) {
    m.versionCheck.published = std::string(latest);
    return notice("Veltra VPN " + std::string(latest) + " is out \u2014 update with your package manager",
                  noticeLevel::warning);
  }
  return {};
}

std::string versionRowValue(const model& m) {
  const std::string v = valueStyle.Render(m.run.version);
  if (m.versionCheck.unsupported) return v + errStyle.Render("  ->  " + m.versionCheck.published + " required");
  if (!m.versionCheck.published.empty())
    return v + warnStyle.Render("  ->  " + m.versionCheck.published + " available");
  return v;
}

}  // namespace veltra::tui

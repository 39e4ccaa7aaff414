/*
 * Renders an uninstall plan as styled text and returns it as one string, leaving the printing to
 * the caller.
 */
#include "veltra-vpn/uninstall/view.h"

#include <fmt/format.h>

#include "platform/cells/sanitize.h"
#include "ui/color.h"

namespace veltra::cmd {

std::string installedByLabel(const uninstall::Plan& plan) {
  if (plan.Method == "manual") return "a binary copied by hand";
  if (plan.Method == "package") return "the " + plan.Family + " package";
  if (plan.Method == "tarball") return "the tarball installer";
  // Any Method other than the three above ends up here, an empty one included.
  return "nothing — only leftovers were found";
}

std::string uninstallPlanText(const uninstall::Plan& plan) {
  using ui::Colored;
  std::string out = "\n";
  out += fmt::format("  {}\n", ui::BoldColored(ui::Brand, "Uninstall Veltra VPN"));
  out += fmt::format("  {} {}\n\n", Colored(ui::Dim, "Installed by"), Colored(ui::Muted, installedByLabel(plan)));
  for (const auto& step : plan.Steps()) {
    // Sanitize runs on the step before Colored wraps it, so the colour codes added here are not
    // removed along with the control characters.
    out += fmt::format("  {} {}\n", Colored(ui::Dim, "-"), Colored(ui::Muted, platform::cells::Sanitize(step)));
  }
  out += "\n";
  if (!plan.Purge) {
    out += fmt::format("  {}\n",
                       Colored(ui::Muted, "Your sign-in and settings are kept (add --purge to remove them too)."));
  }
  // Notes get the same treatment as the steps.
  for (const auto& note : plan.Notes)
    out += fmt::format("  {}\n", Colored(ui::Muted, "Note: " + platform::cells::Sanitize(note)));
  out += "\n";
  return out;
}

}  // namespace veltra::cmd

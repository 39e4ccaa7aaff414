/*
 * Turns the words of the command line into an UninstallOptions value and builds the help text. The
 * parser prints nothing and ends nothing: a bad word comes back as an error for the caller to
 * report.
 */
#include "veltra-vpn/uninstall/options.h"

#include <fmt/format.h>

#include "core/text.h"
#include "ui/color.h"

namespace veltra::cmd {

core::Result<UninstallOptions> parseUninstallOptions(const Args& args) {
  UninstallOptions o;
  // The first word is the command's own name, so reading starts at 1; with no words at all the
  // defaults are returned.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "-h" || w == "--help") {
      o.help = true;
      // Options read before help stay set: "--yes -h" returns both help and yes.
      return o;
    }
    if (w == "-y" || w == "--yes") {
      o.yes = true;
    } else if (w == "--purge") {
      o.purge = true;
    } else if (w == "--dry-run") {
      o.dry_run = true;
    } else {
      return core::Fail(
          core::Errorf("Unknown flag {} for uninstall (see: veltra-vpn uninstall --help)", core::Quote(w)));
    }
  }
  return o;
}

std::string uninstallUsageText() {
  using ui::Colored;
  auto option = [](std::string_view name, std::string_view what) {
    // The name is padded before it is coloured, so colour codes don't count towards the width:
    // "--yes, -y" has 9 characters and gets 3 spaces.
    return fmt::format("  {}  {}\n", Colored(ui::Brand, fmt::format("{:<12}", name)), Colored(ui::Muted, what));
  };
  return "\n" + fmt::format("{} veltra-vpn uninstall [options]\n", Colored(ui::Dim, "Usage")) + "\n" + "  " +
         Colored(ui::Muted, "Removes Veltra VPN however it was installed: the deb, rpm or pacman") + "\n" + "  " +
         Colored(ui::Muted, "package, the tarball installer, or a binary copied by hand. It tears") + "\n" + "  " +
         Colored(ui::Muted, "the tunnel and kill switch down first and asks for root by itself.") + "\n" + "\n" +
         ui::BoldColored(ui::Brand, "Options") + "\n" +
         option("--purge", "Also delete your sign-in and settings (~/.config/veltra-vpn)") +
         option("--yes, -y", "Do not ask for confirmation") +
         option("--dry-run", "Show what would be removed and stop (needs no root)") + "\n";
}

}  // namespace veltra::cmd

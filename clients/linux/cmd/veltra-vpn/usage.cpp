/*
 * Builds the command line's fixed texts and writes them out. The usage text is driven by the
 * command table: appendSections groups the rows by section, and usageText puts the title above
 * them and the app hint and examples below. The functions that return text print nothing, so
 * printUsage is only a write of usageText's result. The other printers compose their own text, and
 * printMoved also ends the process.
 */
#include "veltra-vpn/usage.h"

#include <algorithm>
#include <string>

#include "core/console.h"
#include "platform/cells/sanitize.h"
#include "privilege/helper.h"
#include "ui/color.h"
#include "veltra-vpn/brand.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/handoff.h"
#include "veltra-vpn/common/program.h"
#include "veltra/build_settings.h"

namespace veltra::cmd {

namespace {

// The account page of the web application.
std::string accountPageURL() { return std::string(settings::kWebApp) + "/app/config/account"; }

// The table's sections in the order of their first rows, each under its
// heading with its rows in table order.
void appendSections(std::vector<std::string>& lines, const std::vector<Command>& commands) {
  // Views into the table's own section names, which stay valid because the table outlives this
  // call.
  std::vector<std::string_view> headings;
  for (const auto& c : commands) {
    // A command with an empty section is left out of the listing. Rows with sections A, B, A give
    // the headings A and B, and both A rows then print under the first heading.
    if (!c.section.empty() && std::ranges::find(headings, c.section) == headings.end()) headings.push_back(c.section);
  }
  for (const std::string_view heading : headings) {
    lines.emplace_back();
    lines.push_back(ui::BoldColored(ui::Brand, heading));
    for (const auto& c : commands) {
      if (c.section != heading) continue;
      // The synopsis is padded before it is coloured, since escape codes counted in the width
      // would break the alignment. A 7-character synopsis gets 11 spaces; one longer than 18 is
      // not cut and pushes its description to the right.
      lines.push_back(fmt::format("  {}  {}", ui::Colored(ui::Brand, fmt::format("{:<18}", c.synopsis)),
                                  ui::Colored(ui::Muted, c.description)));
    }
  }
}

}  // namespace

std::string usageText(const std::vector<Command>& commands) {
  std::vector<std::string> lines = besideBanner({fmt::format("{} - {}", ui::BoldColored(ui::Brand, "Veltra VPN"),
                                                             ui::Colored(ui::Accent, "Post-Quantum Encrypted"))});
  lines.emplace_back();
  lines.push_back(fmt::format("{} veltra-vpn <command> [options]", ui::Colored(ui::Dim, "Usage")));
  appendSections(lines, commands);

  lines.emplace_back();
  lines.push_back(ui::BoldColored(ui::Brand, "Everything else"));
  for (std::string_view text : {"Servers, account, settings, split tunnelling, passkeys, the recovery",
                                "phrase and the warrant canary are panes in the app: run `veltra-vpn`."}) {
    lines.push_back("  " + ui::Colored(ui::Muted, text));
  }

  lines.emplace_back();
  lines.push_back(ui::BoldColored(ui::Brand, "Examples"));
  for (std::string_view text : {
           "veltra-vpn                       # Open the app (panes, map, palette)",
           "veltra-vpn connect               # Quick connect (lowest load)",
           "veltra-vpn connect us-nyc        # Connect to specific server",
           "veltra-vpn connect --multihop    # 3-hop onion routing",
           "veltra-vpn connect -i            # Pick a server from the list",
           "veltra-vpn status --watch        # Live status panel",
           "veltra-vpn disconnect            # Tear the tunnel down",
       }) {
    lines.push_back("  " + ui::Colored(ui::Dim, text));
  }
  // Kept apart from the list above because its prefix is known only at run time.
  lines.push_back("  " + ui::Colored(ui::Dim, privilege::Prefix() +
                                                  "veltra-vpn split run firefox  # Launch an app outside the tunnel"));

  std::string out;
  // Every line gets its newline here, so an empty entry becomes a blank line and the text ends
  // with a newline.
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

void printUsage(const std::vector<Command>& commands) { core::Out(usageText(commands)); }

std::string commandUsageText(const Command& command) {
  // A command's own help function replaces the generated text entirely; usage and description
  // serve only commands without one.
  if (command.help != nullptr) return command.help();
  return fmt::format("Usage: veltra-vpn {}\n  {}\n", command.usage, command.description);
}

void printFirstRun(bool on_terminal) {
  core::Outf("\n  {}\n", ui::BoldColored(ui::Brand, "First run"));
  core::Outf("  {}  {}\n", ui::Colored(ui::Brand, "veltra-vpn"),
             ui::Colored(ui::Muted, "opens the app; sign in or create an account on the Settings pane"));
  if (on_terminal) return;
  core::Outf("\n  {}\n",
             ui::Colored(ui::Dim, "It needs a terminal it can take over - over a pipe there is nothing to draw."));
}

void printCannotDraw(std::string_view term) {
  // Control characters are taken out of the terminal type before it is echoed. An empty type reads
  // "TERM is not set", and dumb reads "TERM=dumb".
  const std::string type = term.empty() ? "TERM is not set" : "TERM=" + platform::cells::Sanitize(term);
  core::Outf(
      "\n  {}\n  {}\n",
      ui::Colored(ui::Dim, fmt::format("This terminal ({}) can't draw the full-screen app: open it in one", type)),
      ui::Colored(ui::Dim, "that can. The plain commands work here, for example:"));
  // Put before connect and disconnect only; status is shown without it.
  const std::string prefix = privilege::Prefix();
  for (const std::string& c :
       {std::string("veltra-vpn status"), prefix + "veltra-vpn connect [server]", prefix + "veltra-vpn disconnect"}) {
    core::Outf("    {}\n", ui::Colored(ui::Brand, c));
  }
}

void printVersion() {
  std::string out = "\n";
  for (const auto& line : besideMark({
           fmt::format("{} {} {}", ui::BoldColored(ui::Brand, "Veltra VPN"), ui::Colored(ui::Dim, kProgramVersion),
                       ui::FormatBadge("PQ")),
           ui::Colored(ui::Muted, "Post-quantum encrypted VPN - WireGuard + Post-Quantum"),
       })) {
    out += line + "\n";
  }
  out += "\n";
  // "Web" is padded to the seven characters of "Privacy" so that both addresses start in the same
  // column.
  out += fmt::format("  {}  {}\n", ui::Colored(ui::Dim, "Web    "), ui::Colored(ui::Brand, settings::kWebSite));
  out += fmt::format("  {}  {}\n", ui::Colored(ui::Dim, "Privacy"), ui::Colored(ui::Brand, settings::kPrivacyUrl));
  out += "\n";
  core::Out(out);
}

void printMoved(std::string_view word, std::string_view pane, const std::vector<std::string>& extra) {
  std::string out =
      fmt::format("\n  {} is part of the app now.\n", ui::Colored(ui::Brand, fmt::format("veltra-vpn {}", word)));
  out += fmt::format("  Run {} and open {}\n\n", ui::Colored(ui::Brand, "veltra-vpn"), ui::Bold(pane));
  for (const auto& line : extra) out += fmt::format("  {}\n", ui::Colored(ui::Muted, line));
  out += "\n";
  core::Err(out);
  // The note is written before the pause, so it is already out while the pause runs. exitProcess
  // must not return, because the header declares this function [[noreturn]].
  handoffPause();
  exitProcess(1);
}

// Deletes nothing itself: it prints the address of the account page and, unlike printMoved,
// returns to its caller.
void printDeleteAccount() {
  core::Errf("\n  Deleting your VPN data is done on your account page:\n  {}\n\n",
             ui::Colored(ui::Brand, accountPageURL()));
}

}  // namespace veltra::cmd

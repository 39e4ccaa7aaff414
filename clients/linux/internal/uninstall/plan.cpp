// The plan's texts: its steps, the hand-over script, and the pacman.conf
// edit.

#include <fmt/format.h>

#include "core/text.h"
#include "uninstall/paths.h"
#include "uninstall/uninstall.h"

namespace veltra::uninstall {
namespace {

std::string joinWords(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// Keeps what follows the last '\n' even when it is empty: "a\n" gives "a" and "". Joining the
// pieces with "\n" therefore gives back the same text, which is how withoutStanza keeps a final
// newline. The pieces are views into text and live no longer than its buffer.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool blank(std::string_view line) { return core::TrimSpace(line).empty(); }
bool comment(std::string_view line) { return core::TrimSpace(line).starts_with('#'); }
bool header(std::string_view line) { return core::TrimSpace(line).starts_with('['); }

}  // namespace

std::vector<std::string> legacyIcons() {
  std::vector<std::string> out;
  for (std::string_view prefix : {"/usr/local/share", "/usr/share"}) {
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
      out.push_back(fmt::format("{}/icons/hicolor/{}x{}/apps/veltra-vpn.png", prefix, size, size));
    }
  }
  return out;
}

// An entry the plan refuses to remove still counts, because it stays in Files and has only its
// reason in Singles.
bool Plan::Empty() const {
  return Command.empty() && Files.empty() && Repos.empty() && UserData.empty() && !PacmanStanza;
}

std::vector<std::string> Plan::Steps() const {
  std::vector<std::string> steps;
  if (!Command.empty()) steps.push_back("run: " + joinWords(Command));
  for (const auto& f : Files) {
    auto single = Singles.find(f);
    if (single != Singles.end() && !single->second.refused.empty()) {
      steps.push_back(fmt::format("leave {}: {}", f, single->second.refused));
    } else {
      steps.push_back("delete " + f);
    }
  }
  for (const auto& r : Repos) steps.push_back("delete " + r + " (Veltra package repository)");
  if (PacmanStanza) steps.push_back(fmt::format("remove the [veltra-vpn] section from {}", kPacmanConf));
  for (const auto& u : UserData) steps.push_back("delete " + u + " (your sign-in and settings)");
  return steps;
}

// A newline, not &&, follows the command, so its exit status does not decide the script's: the
// PATH check runs either way, giving 1 when the program is still found and otherwise the status of
// the last printf.
std::vector<std::string> FinalCommand(const std::vector<std::string>& command) {
  if (command.empty()) return {};
  // The words come from the static family table only, so they go into the
  // script as they are.
  const std::string script = fmt::format(
      "{0}\n"
      "if command -v {1} >/dev/null 2>&1; then\n"
      "    printf '\\n%s\\n' \"Warning: a {1} binary is still on your PATH at: $(command -v {1})\"\n"
      "    exit 1\n"
      "fi\n"
      "printf '\\n%s\\n' \"Veltra VPN has been uninstalled.\"",
      joinWords(command), kProgram);
  return {"/bin/sh", "-c", script};
}

std::pair<std::string, bool> withoutStanza(std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<std::string_view> kept;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (core::TrimSpace(lines[i]) != "[veltra-vpn]") {
      kept.push_back(lines[i]);
      continue;
    }
    found = true;
    // Taking the blank line before the header while the one after the section stays leaves one
    // gap: "A", "", header, "Server", "", "[core]" becomes "A", "", "[core]".
    if (!kept.empty() && blank(kept.back())) kept.pop_back();
    // The section runs to its last setting before the next header; the
    // comments and blank lines after that (a commented-out section, the
    // gap before the next one) are kept.
    size_t last = i;
    // last moves only on setting lines, so a comment between the header and a setting goes with
    // the section, while comments after the last setting stay.
    for (size_t j = i + 1; j < lines.size() && !header(lines[j]); ++j) {
      if (!blank(lines[j]) && !comment(lines[j])) last = j;
    }
    // The loop's ++i goes on right after last. A header with no settings leaves last at i, so just
    // that line goes.
    i = last;
  }
  return {fmt::format("{}", fmt::join(kept, "\n")), found};
}

}  // namespace veltra::uninstall

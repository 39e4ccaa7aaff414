/*
 * Turns the split-tunnel state in the model into styled lines: the bypass status, the configured
 * commands and, while one is being added, the input with its search results. viewSplit collects
 * the lines along with the index of the one to keep in view, then hands both to window with the
 * page's scroll state. Two overlay rows tie this to the key handlers through separate flags,
 * `open` for the page and `adding` for the input, so the input's row has no view of its own.
 * Nothing here changes the application list.
 */
#include "ui/tui/settings/split_view.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// The match is exact and on the command, not the label: with `firefox` configured, a hit whose
// command is `/usr/bin/firefox` is not marked. Without a configuration no hit is marked.
bool listed(const model& m, const std::string& command) {
  if (m.run.cfg == nullptr) return false;
  for (const auto& a : m.run.cfg->SplitTunnelApps) {
    if (a == command) return true;
  }
  return false;
}

std::string hitLine(const model& m, const apps::Entry& e, bool picked) {
  const std::string label = e.Label();
  std::string line = std::string("    ") + (picked ? "> " : "  ") + pad(label, 26);
  // The command is shown only when it differs from the label, so an entry labelled htop that runs
  // htop shows the word once.
  if (label != e.Command) line += dimStyle.Render(e.Command);
  if (listed(m, e.Command)) line += "  " + okStyle.Render(std::string(m.screen.glyphs.done) + " added");
  return rowRender(m, line, picked);
}

}  // namespace

std::string splitStatus(const model& m) {
  if (splitActive(m)) {
    return okStyle.Render(std::string(m.screen.glyphs.dot) + " bypass active") +
           dimStyle.Render("  launched apps skip the tunnel");
  }
  return dimStyle.Render(std::string(m.screen.glyphs.dot) + " bypass inactive \u2014 it is set up on connect");
}

std::vector<std::string> viewSearchResults(const model& m) {
  const splitState& s = m.settings.split;
  // Both conditions are needed: an index that is already filled stays searchable while another
  // load runs.
  if (s.loading && s.index.empty()) {
    return {"  " + dimStyle.Render(spinnerFrame(m) + " indexing apps and tools\u2026")};
  }
  // Spaces alone count as nothing typed, so they lead to the count line at the end.
  const bool typed = !core::TrimSpace(s.input.Value()).empty();
  if (typed && !s.results.empty()) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.results.size(); ++i) {
      out.push_back(hitLine(m, s.results[i], static_cast<int>(i) == s.pick));
    }
    return out;
  }
  if (typed) return {"  " + dimStyle.Render("nothing matches \u2014 enter adds it as typed")};
  return {"  " + dimStyle.Render(plural(static_cast<int64_t>(s.index.size()), "app") +
                                 " indexed \u2014 type to search, or write any command")};
}

std::string viewSplit(model& m) {
  auto& split = m.settings.split;
  std::vector<std::string> lines = heading("Split tunnel", "apps that bypass the VPN", "");
  lines.push_back("  " + splitStatus(m));
  lines.push_back("");
  int keep = 0;
  // Used when there is no configuration. It has to live as long as `list`, which is a reference to
  // one of the two vectors.
  const std::vector<std::string> empty;
  const auto& list = m.run.cfg != nullptr ? m.run.cfg->SplitTunnelApps : empty;
  // An empty list in the add mode takes neither branch; the input below is drawn in place of the
  // hint.
  if (list.empty() && !split.adding) {
    keep = static_cast<int>(lines.size());
    lines.push_back("  " + dimStyle.Render("No app bypasses the VPN."));
    lines.push_back("");
    lines.push_back("  " + dimStyle.Render("press a to add one, for example firefox or steam"));
  } else if (!list.empty()) {
    lines.push_back(dimStyle.Render("  " + plural(static_cast<int64_t>(list.size()), "app")));
    for (size_t i = 0; i < list.size(); ++i) {
      const bool selected = static_cast<int>(i) == split.cursor;
      // Taken before the push, so it is the index of the row about to be added.
      if (selected) keep = static_cast<int>(lines.size());
      // The settings file is the user's, but it is drawn like outside text.
      lines.push_back(rowRender(m, "  " + std::string(m.screen.glyphs.bullet) + " " + clean(list[i]), selected));
    }
    lines.push_back("");
    lines.push_back("  " + dimStyle.Render("enter shows the command that launches one outside the tunnel"));
  }
  if (split.adding) {
    lines.push_back("");
    // Overrides the selected row, so the input is the line to keep in view however long the list
    // above it is.
    keep = static_cast<int>(lines.size());
    lines.push_back("  " + split.input.View());
    for (auto& l : viewSearchResults(m)) lines.push_back(std::move(l));
  }
  return window(m, split.scroll, lines, keep);
}

// The search input takes the keys whenever it is active; its footer shows
// only on the open page. It is drawn by the page's view.
const overlay splitSearchOverlay = {
    .name = "split search",
    .open = [](const model& m) { return m.settings.split.adding; },
    .hinted = [](const model& m) { return m.settings.split.open && m.settings.split.adding; },
    .keys = handleSplitInput,
    .plain =
        [](const model&) {
          return plainHints({&kSplitTyping, &kSplitPick, &kSplitPickAdd, &kSplitSearchCancel});
        },
};

// Over any pane.
const overlay splitOverlay = {
    .name = "split page",
    .open = [](const model& m) { return m.settings.split.open; },
    .keys = handleSplitKey,
    .view = viewSplit,
    .hints = splitHints,
    .close = [](model& m) { m.settings.split.open = false; },
};

}  // namespace veltra::tui

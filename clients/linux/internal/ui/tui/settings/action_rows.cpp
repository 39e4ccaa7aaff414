/*
 * Builds the action rows once and hands them out by key. The pane fetches a row with actionFor and
 * calls its run on Enter; the place given to each row sets its block and its order there. Value
 * functions read the model when they are called, so a table that never changes still shows the
 * current state. A run function either changes the model to open a page or panel, or returns the
 * command that opens a link.
 */
#include "ui/tui/settings/action_rows.h"

#include <cstdint>

#include "config/config.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/kit/site.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/state/model.h"
#include "ui/tui/version_check.h"

namespace veltra::tui {

namespace {

std::string openInBrowser(const model&) { return dimStyle.Render("opens in your browser"); }

std::vector<settingsAction> buildActions() {
  using enum settingsBlock;
  return {
      {.key = "compat",
       .label = "Compatibility settings",
       .help = "everything that changes how the tunnel behaves",
       .value = [](const model&) { return dimStyle.Render("connection, DNS and privacy"); },
       .run = [](model& m) -> loop::Cmd {
         openCompat(m);
         return {};
       },
       .place = {app, 1}},
      {.key = "split",
       .label = "Split tunnelling",
       .help = "apps that bypass the tunnel and go out on the normal connection",
       .value =
           [](const model& m) {
             // Without a loaded config the count is taken as zero, so the row can be drawn before
             // there is one.
             const auto n = m.run.cfg != nullptr ? static_cast<int64_t>(m.run.cfg->SplitTunnelApps.size()) : 0;
             if (n == 0) return dimStyle.Render("no apps excluded");
             return valueStyle.Render(plural(n, "app") + " excluded");
           },
       .run =
           [](model& m) {
             // Overlays are closed first, so that none is left over the page being opened.
             closeOverlays(m);
             return openSplit(m);
           },
       .place = {connection, 4}},
      {.key = "support",
       .label = "Support",
       .help = "how to reach us, and the version to quote when you do",
       .value = [](const model&) { return valueStyle.Render(supportEmail()); },
       .run = [](model& m) -> loop::Cmd {
         openPanel(m, supportPanel);
         return {};
       },
       .place = {about, 1}},
      {.key = "privacy",
       .label = "Privacy policy",
       .help = "what Veltra stores, and for how long",
       .value = openInBrowser,
       .run = [](model&) { return openLink("Privacy policy", sitePage("/app-privacy-policy/")); },
       .place = {about, 2}},
      {.key = "terms",
       .label = "Terms of service",
       .help = "the terms this subscription runs under",
       .value = openInBrowser,
       .run = [](model&) { return openLink("Terms of service", sitePage("/app-tos/")); },
       .place = {about, 3}},
      {.key = "version",
       .label = "Version",
       .help = "the build you are running, and whether a newer one is published",
       .value = versionRowValue,
       .run = [](model&) { return openLink("Downloads", sitePage("/vpn/download/linux/")); },
       .place = {about, 4}},
  };
}

}  // namespace

const std::vector<settingsAction>& settingsActionTable() {
  // Built on the first call and constant from then on. Pointers returned by actionFor therefore
  // stay valid, and the pane keeps them in its entries.
  static const std::vector<settingsAction> table = buildActions();
  return table;
}

const settingsAction* actionFor(std::string_view key) {
  for (const auto& a : settingsActionTable()) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

std::optional<settingsAction> settingsActionFor(std::string_view key) {
  // Gives a copy, where actionFor gives a pointer into the table.
  if (const settingsAction* a = actionFor(key)) return *a;
  return std::nullopt;
}

void openCompat(model& m) {
  // The cursor must be saved before it is reset. Opened from row 3, the page starts at row 0 and
  // compatReturn holds 3.
  m.settings.compatReturn = m.settings.cursor;
  m.settings.compatOpen = true;
  m.settings.cursor = 0;
}

}  // namespace veltra::tui

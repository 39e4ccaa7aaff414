#include "ui/tui/settings/action_rows.h"

#include <cstdint>

#include "config/config.h"
#include "ui/tui/effects/open_link.h"
#include "ui/tui/model.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/settings/split_page.h"
#include "ui/tui/site.h"
#include "ui/tui/theme.h"
#include "ui/tui/version_check.h"
#include "ui/tui/words.h"

namespace veltra::tui {

namespace {

std::string openInBrowser(const model&) { return dimStyle.Render("opens in your browser"); }

std::vector<settingsAction> buildActions() {
  return {
      {"compat", "Compatibility settings", "everything that changes how the tunnel behaves",
       [](const model&) { return dimStyle.Render("connection, DNS and privacy"); },
       [](model& m) -> loop::Cmd {
         openCompat(m);
         return {};
       }},
      {"split", "Split tunnelling", "apps that bypass the tunnel and go out on the normal connection",
       [](const model& m) {
         const auto n = m.cfg != nullptr ? static_cast<int64_t>(m.cfg->SplitTunnelApps.size()) : 0;
         if (n == 0) return dimStyle.Render("no apps excluded");
         return valueStyle.Render(plural(n, "app") + " excluded");
       },
       [](model& m) {
         closeOverlays(m);
         return openSplit(m);
       }},
      {"support", "Support", "how to reach us, and the version to quote when you do",
       [](const model&) { return valueStyle.Render(supportEmail()); },
       [](model& m) -> loop::Cmd {
         openPanel(m, supportPanel);
         return {};
       }},
      {"privacy", "Privacy policy", "what Veltra stores, and for how long", openInBrowser,
       [](model&) { return openLink("Privacy policy", sitePage("/app-privacy-policy/")); }},
      {"terms", "Terms of service", "the terms this subscription runs under", openInBrowser,
       [](model&) { return openLink("Terms of service", sitePage("/app-tos/")); }},
      {"version", "Version", "the build you are running, and whether a newer one is published", versionRowValue,
       [](model&) { return openLink("Downloads", sitePage("/vpn/download/linux/")); }},
  };
}

}  // namespace

const std::vector<settingsAction>& settingsActionTable() {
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
  if (const settingsAction* a = actionFor(key)) return *a;
  return std::nullopt;
}

void openCompat(model& m) {
  m.compatReturn = m.setCursor;
  m.compatOpen = true;
  m.setCursor = 0;
}

}  // namespace veltra::tui

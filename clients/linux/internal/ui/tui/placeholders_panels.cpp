// Stand-ins for the panels and the passkeys and devices overlays. Each
// definition here goes when the file that owns it lands; the stand-ins keep
// the program whole meanwhile and draw only what helps to find one's way.
#include <string>

#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay_ops.h"
#include "ui/tui/theme.h"
#include "ui/tui/views.h"

namespace veltra::tui {

namespace {

std::string placeholder(std::string_view title) {
  std::string out;
  for (const auto& l : heading(title, "", "")) out += l + "\n";
  return out;
}

}  // namespace

std::string viewPanel(model&) { return placeholder("Panel"); }
std::string viewPasskeys(model&) { return placeholder("Passkeys"); }
std::string viewDevices(model&) { return placeholder("Devices"); }

std::vector<std::string> panelHints(const model&) { return {key("esc", "back")}; }

loop::Cmd handlePanelKey(model&, const loop::Key&) { return {}; }
loop::Cmd handlePasskeyKey(model&, const loop::Key&) { return {}; }
loop::Cmd handleDeviceKey(model&, const loop::Key&) { return {}; }

void openPanel(model& m, panelKind kind) {
  m.pk.open = false;
  m.dev.open = false;
  m.split.open = false;
  m.panel.kind = kind;
  m.panel.cursor = 0;
  m.panel.working.clear();
}
loop::Cmd openPasskeys(model&) { return notice("passkeys are not available here yet", noticeLevel::info); }
loop::Cmd openDevices(model&) { return notice("devices are not available here yet", noticeLevel::info); }
loop::Cmd openLink(std::string label, std::string url) { return notice(label + ": " + url, noticeLevel::info); }
std::string versionRowValue(const model& m) { return valueStyle.Render(m.version); }

}  // namespace veltra::tui

#include "ui/tui/settings/apply.h"

#include <string>

#include "config/config.h"
#include "config/validate.h"
#include "ui/tui/clean.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"
#include "ui/tui/save.h"

namespace veltra::tui {

loop::Cmd applySetting(model& m, std::string_view value, const setting& s) {
  if (m.cfg == nullptr) return {};
  // A refused value leaves the settings in memory exactly as they were: the
  // file is not read again, since a missing or newer file would put its
  // values (or the defaults) in memory, and the next save would write them.
  const config::Config before = *m.cfg;
  if (auto st = s.set(*m.cfg, value); !st) {
    *m.cfg = before;
    return notice(clean(st.error().Message()), noticeLevel::error);
  }
  if (auto st = saveSettings(m); !st) {
    return notice("save settings: " + clean(st.error().Message()), noticeLevel::error);
  }
  std::string text = s.label + " = " + s.get(*m.cfg);
  noticeLevel level = noticeLevel::success;
  if (s.key == "kill-switch" && !m.cfg->KillSwitch) {
    text = "kill switch off: if the tunnel drops, traffic leaves in the clear";
    level = noticeLevel::warning;
  }
  if (m.link.Up && affectsTunnel(s.key)) {
    text += " \u2014 reconnect to apply";
    m.settingsDirty = true;
    m.dirtyAt = m.now();
    if (level == noticeLevel::success) level = noticeLevel::info;
  }
  return loop::Batch(notice(std::move(text), level), syncSettings(m, accountSettings(s.key, *m.cfg)));
}

std::map<std::string, core::Json> accountSettings(std::string_view key, const config::Config& cfg) {
  if (key == "kill-switch") return {{"kill_switch", cfg.KillSwitch}};
  if (key == "dns-blocking") return {{"dns_blocking", cfg.DNSBlocking}};
  if (key == "padding") return {{"traffic_padding", cfg.Padding}};
  if (key == "stealth") return {{"obfuscation", cfg.Obfuscation}};
  if (key == "dns-server") return {{"custom_dns", config::PublicDNS(cfg.DNSServer)}};
  return {};
}

bool affectsTunnel(std::string_view key) { return key != "theme" && key != "notifications"; }

}  // namespace veltra::tui

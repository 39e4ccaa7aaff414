#include "ui/tui/settings/apply.h"

#include <string>

#include "config/config.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/notice.h"
#include "ui/tui/save.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// The account-settings body of a row from the saved record: its field, or
// nothing for a row that stays local.
std::map<std::string, core::Json> pushBody(const setting& s, const config::Config& cfg) {
  if (s.syncField.empty() || !s.syncValue) return {};
  return {{s.syncField, s.syncValue(cfg)}};
}

}  // namespace

loop::Cmd applySetting(model& m, std::string_view value, const setting& s) {
  if (m.run.cfg == nullptr) return {};
  // A refused value leaves the settings in memory exactly as they were: the
  // file is not read again, since a missing or newer file would put its
  // values (or the defaults) in memory, and the next save would write them.
  const config::Config before = *m.run.cfg;
  if (auto st = s.set(*m.run.cfg, value); !st) {
    *m.run.cfg = before;
    return notice(clean(st.error().Message()), noticeLevel::error);
  }
  if (auto st = saveSettings(m); !st) {
    return notice("save settings: " + clean(st.error().Message()), noticeLevel::error);
  }
  std::string text = s.label + " = " + s.get(*m.run.cfg);
  noticeLevel level = noticeLevel::success;
  if (std::string warning = s.warning ? s.warning(*m.run.cfg) : ""; !warning.empty()) {
    text = std::move(warning);
    level = noticeLevel::warning;
  }
  if (m.tunnel.link.Up && s.tunnel) {
    text += " \u2014 reconnect to apply";
    m.settings.dirty = true;
    m.settings.dirtyAt = m.fx.now();
    if (level == noticeLevel::success) level = noticeLevel::info;
  }
  return loop::Batch(notice(std::move(text), level), syncSettings(m, pushBody(s, *m.run.cfg)));
}

std::map<std::string, core::Json> accountSettings(std::string_view key, const config::Config& cfg) {
  const setting* s = settingFor(key);
  return s != nullptr ? pushBody(*s, cfg) : std::map<std::string, core::Json>{};
}

bool affectsTunnel(std::string_view key) {
  const setting* s = settingFor(key);
  return s == nullptr || s->tunnel;
}

}  // namespace veltra::tui

/*
 * Builds the first model in one pass. The client and the settings are kept as plain pointers, so
 * both must outlive the model. Clock, token check and save go in as functions that can be
 * replaced, while the privilege helper is detected once, here.
 */
#include "ui/tui/app/start.h"

#include <chrono>

#include "config/config.h"
#include "config/tokens.h"
#include "privilege/helper.h"
#include "ui/caps.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/pane.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/settings/split_page.h"

namespace veltra::tui {

namespace {

input::TextInput textInput(std::string prompt, std::string placeholder, int limit) {
  input::TextInput in;
  in.prompt = std::move(prompt);
  in.placeholder = std::move(placeholder);
  in.limit = limit;
  return in;
}

}  // namespace

model newModel(api::Client* client, config::Config* cfg, std::string version) {
  model m;
  m.run.client = client;
  m.run.cfg = cfg;
  m.run.version = std::move(version);
  m.screen.current = paneOrder().front();
  m.list.filter = textInput("/", "city, country or id", 40);
  m.palette.input = textInput(":", "connect \u00B7 servers \u00B7 settings \u00B7 help", 80);
  m.settings.editor = textInput("", "", 60);
  m.settings.split = newSplitState();
  m.overlays.pk = newPasskeyState();
  // Without settings no theme is applied, and scope and sort stay at the model's defaults.
  if (cfg != nullptr) {
    applyTheme(cfg->Theme);
    m.list.scope = scopeFromKey(cfg->ServerFilter);
    m.list.sortIndex = sortIndexFor(cfg->ServerSort);
  }
  // Comes first, since the glyph set is chosen from it.
  m.screen.unicode = ui::Current().unicode;
  m.screen.glyphs = live::GlyphsFor(m.screen.unicode);
  m.fx.now = [] { return std::chrono::system_clock::now(); };
  m.fx.hasTokens = [] { return config::HasTokens(); };
  m.fx.save = [](config::Config& c) { return config::SaveMerged(c); };
  m.run.helper = privilege::Detect();
  return m;
}

}  // namespace veltra::tui

/*
 * Drives a real model through Update without a terminal: clock, sign-in state and config saving
 * come from the fixture's own fields, and colour is turned off.
 */
#include "ui/tui/state/tui_testing.h"

#include "ui/tui/app/start.h"
#include "ui/tui/app/update.h"

namespace veltra::tui::testutil {

TestUI::TestUI(int width, int height) {
  platform::style::SetColourDepth(platform::cells::Depth::kNone);
  platform::style::SetDarkBackground(true);
  m = newModel(&client, &cfg, "2.0.0");
  m.screen.unicode = true;
  m.screen.glyphs = live::GlyphsFor(true);
  // These hooks read the fixture when called, so a test can change clock or tokens afterwards.
  m.fx.now = [this] { return clock; };
  m.fx.hasTokens = [this] { return tokens; };
  m.fx.save = [this](config::Config& c) -> core::Status {
    ++saves;
    if (saveErr) return core::Fail(*saveErr);
    saved = c;
    return {};
  };
  Resize(width, height);
}

void TestUI::Resize(int width, int height) { (void)Update(m, platform::loop::WindowSize{width, height}); }

platform::loop::Cmd TestUI::Send(const platform::loop::Msg& msg) { return Update(m, msg); }

}  // namespace veltra::tui::testutil

// A model for the terminal UI's tests: default settings, an API client that
// is never reached (commands are inspected, not run), a fixed clock, a
// token file that exists unless the test says otherwise, Unicode glyphs, no
// colour, the dark palette and an 80x24 screen.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "api/client.h"
#include "config/config.h"
#include "platform/cells/colour.h"
#include "platform/loop/cmd.h"
#include "platform/style/background.h"
#include "platform/style/depth.h"
#include "ui/live/glyphs.h"
#include "ui/tui/model.h"
#include "ui/tui/update.h"

namespace veltra::tui::testutil {

// 2026-03-04 05:06:07 UTC.
inline SystemTime FixedTime() { return SystemTime(std::chrono::seconds(1772600767)); }

inline api::ClientOptions Unreachable() {
  api::ClientOptions o;
  o.origin = "https://127.0.0.1:9";
  return o;
}

struct TestUI {
  config::Config cfg = config::DefaultConfig();
  api::Client client{Unreachable()};
  SystemTime clock = FixedTime();
  bool tokens = true;
  model m;

  explicit TestUI(int width = 80, int height = 24) {
    platform::style::SetColourDepth(platform::cells::Depth::kNone);
    platform::style::SetDarkBackground(true);
    m = newModel(&client, &cfg, "2.0.0");
    m.glyphs = live::GlyphsFor(true);
    m.now = [this] { return clock; };
    m.hasTokens = [this] { return tokens; };
    Resize(width, height);
  }
  TestUI(const TestUI&) = delete;
  TestUI& operator=(const TestUI&) = delete;

  void Resize(int width, int height) { (void)Update(m, platform::loop::WindowSize{width, height}); }
  platform::loop::Cmd Send(const platform::loop::Msg& msg) { return Update(m, msg); }
  std::vector<std::string> Labels(const platform::loop::Msg& msg) { return platform::loop::Labels(Send(msg)); }
};

}  // namespace veltra::tui::testutil

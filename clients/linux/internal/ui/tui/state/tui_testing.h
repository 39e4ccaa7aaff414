// A model for the terminal UI's tests: default settings, an API client that
// is never reached (commands are inspected, not run), a fixed clock, a
// token file that exists unless the test says otherwise, settings saves
// recorded in memory, Unicode glyphs, no colour, the dark palette and an
// 80x24 screen.
//
// It lies on the floor so that the test helpers of every wing may build on
// it; what needs the whole program (newModel, Update) is defined in
// app/tui_testing.cpp, which only the test and bench programs link.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "config/config.h"
#include "platform/cells/colour.h"
#include "platform/loop/cmd.h"
#include "platform/style/background.h"
#include "platform/style/depth.h"
#include "ui/live/glyphs.h"
#include "ui/tui/state/model.h"

namespace veltra::tui::testutil {

// 2026-03-04 05:06:07 UTC.
inline SystemTime FixedTime() { return SystemTime(std::chrono::seconds(1772600767)); }

// The error of an API answer with this status and, when given, this text.
inline core::Error StatusErr(int code, std::string text = "") {
  return api::StatusError{code, std::move(text), {}}.ToError();
}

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
  // Saves are recorded, never written: how many, the last one written,
  // and the error every save fails with when set.
  int saves = 0;
  config::Config saved;
  std::optional<core::Error> saveErr;
  model m;

  explicit TestUI(int width = 80, int height = 24);
  TestUI(const TestUI&) = delete;
  TestUI& operator=(const TestUI&) = delete;

  void Resize(int width, int height);
  platform::loop::Cmd Send(const platform::loop::Msg& msg);
  std::vector<std::string> Labels(const platform::loop::Msg& msg) { return platform::loop::Labels(Send(msg)); }
};

// Colour on for the scope of a test that tells styles apart (with colour
// off every style renders as plain text).
struct ColourOn {
  ColourOn() { platform::style::SetColourDepth(platform::cells::Depth::kTrue); }
  ~ColourOn() { platform::style::SetColourDepth(platform::cells::Depth::kNone); }
  ColourOn(const ColourOn&) = delete;
  ColourOn& operator=(const ColourOn&) = delete;
};

}  // namespace veltra::tui::testutil

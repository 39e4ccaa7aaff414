// Account flows run end to end against the local test service: a TestUI
// whose client talks to the service with an in-memory token file, and
// Drive, which runs what the UI asked for and feeds the answers back
// through Update as the loop would.
//
//   class MyFlow : public testutil::FlowFixture {};
//   TEST_F(MyFlow, X) { Drive(Submit(ui.m, {"user@veltra.test", "pw"}), "^(login|notice:.*)$"); }
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/client_testing.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"
#include "ui/tui/flows/form.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui::testutil {

inline void TypeInto(model& m, std::string_view text) {
  Type(text, [&](const platform::loop::Key& k) { (void)handleFormKey(m, k); });
}

// Fills the open form's fields in order and presses enter.
inline platform::loop::Cmd Submit(model& m, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    focusField(m, static_cast<int>(i));
    TypeInto(m, values[i]);
  }
  return handleFormKey(m, Key("enter"));
}

// A signed-out client of the suite's service, wired into a TestUI.
class FlowFixture : public veltra::testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = std::make_unique<api::Client>(api::testutil::OptionsFor(*svc_, tokens_));
    ui.m.run.client = client_.get();
    ui.m.fx.hasTokens = [this] { return tokens_.Get().has_value(); };
  }
  void TearDown() override {
    if (client_) client_->WaitForPreRefresh();
  }

  // Runs the commands whose labels match `run` (others, such as the
  // account's secondary fetches or the tick, are dropped) until none is
  // left.
  void Drive(platform::loop::Cmd first, const std::string& run) {
    const std::regex want(run);
    std::vector<platform::loop::Cmd> queue = {std::move(first)};
    while (!queue.empty()) {
      platform::loop::Cmd c = queue.front();
      queue.erase(queue.begin());
      if (c.kind() == platform::loop::Cmd::Kind::kBatch) {
        for (const auto& child : c.Children()) queue.push_back(child);
        continue;
      }
      if (!c || !std::regex_match(c.Label(), want)) continue;
      const platform::loop::Msg msg = c.Run();
      if (msg) queue.push_back(ui.Send(msg));
    }
  }

  api::testutil::FakeTokens tokens_;
  std::unique_ptr<api::Client> client_;
  TestUI ui;
};

}  // namespace veltra::tui::testutil

// A described machine for the privileged actions' tests: a home of its own
// (so the session log lives in a temporary folder), and a sudo whose
// credentials are cached or not as the test says. Nothing is run: the
// helper's checks are answered in memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/loop/cmd.h"
#include "privilege/fake_host_testing.h"
#include "testing/support/support.h"
#include "ui/tui/effects/privileged.h"
#include "ui/tui/state/model.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui::testutil {

struct FakeHelper {
  veltra::testing::TempDir home;
  bool cached = false;
  privilege::FakeMachine machine;
  std::optional<privilege::ScopedHost> scope;

  FakeHelper() {
    machine.env["HOME"] = home.path().string();
    machine.run = [this](const std::vector<std::string>&, const core::RunOptions&) -> core::Result<core::RunResult> {
      core::RunResult r;
      r.exit_code = cached ? 0 : 1;
      return r;
    };
    scope.emplace(machine.MakeHost());
  }
  ~FakeHelper() { scope.reset(); }
  FakeHelper(const FakeHelper&) = delete;
  FakeHelper& operator=(const FakeHelper&) = delete;

  static privilege::Helper Sudo() { return {"sudo", "/usr/bin/sudo"}; }
};

// A test UI whose helper is that sudo (declared first: the model's paths
// come from its home).
struct HelperUI {
  FakeHelper helper;
  TestUI ui;
  HelperUI() { ui.m.run.helper = FakeHelper::Sudo(); }
};

// The first command in `cmd` (batches walked depth first) with this label.
inline std::optional<platform::loop::Cmd> Find(const platform::loop::Cmd& cmd, const std::string& label) {
  if (!cmd) return std::nullopt;
  if (cmd.kind() == platform::loop::Cmd::Kind::kBatch) {
    for (const auto& c : cmd.Children()) {
      if (auto f = Find(c, label)) return f;
    }
    return std::nullopt;
  }
  if (cmd.Label() == label) return cmd;
  return std::nullopt;
}

// What the helper's prompt answers once it succeeds: the action's
// identifier, word and the child's arguments, read from `cmd` (which must
// hold the prompt, as it does when nothing is cached).
inline std::optional<elevatePrimedMsg> Primed(const platform::loop::Cmd& cmd, const std::string& helper = "sudo") {
  auto prime = Find(cmd, "prime:" + helper);
  if (!prime) return std::nullopt;
  const platform::loop::Msg msg = prime->Answer({});
  const auto* got = msg.As<elevatePrimedMsg>();
  if (got == nullptr) return std::nullopt;
  return *got;
}

}  // namespace veltra::tui::testutil

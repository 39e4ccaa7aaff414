/*
 * Runs the program by moving a fresh model into App, whose overrides hand each call of the loop to
 * free functions on that one model.
 */
#include "ui/tui/app/tui.h"

#include "platform/loop/program.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/app/start.h"
#include "ui/tui/app/update.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// The loop's view of the application.
class App final : public loop::Model {
 public:
  explicit App(model m) : m_(std::move(m)) {}
  // The tui:: is needed: inside the class the bare name finds this member first.
  loop::Cmd Init() override { return tui::Init(m_); }
  loop::Cmd Update(const loop::Msg& msg) override { return tui::Update(m_, msg); }
  std::string View() override { return tui::View(m_); }

 private:
  model m_;
};

}  // namespace

core::Status Run(api::Client& client, config::Config& config, std::string version) {
  App app(newModel(&client, &config, std::move(version)));
  if (auto st = loop::Run(app); !st) return core::Fail(st.error().text);
  return {};
}

}  // namespace veltra::tui

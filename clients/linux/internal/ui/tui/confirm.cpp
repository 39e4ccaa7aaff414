/*
 * Keeps one pending question in the model and turns a key into its answer. The overlay counts as
 * open while the text is non-empty, so clearing the text is what closes it.
 */
#include "ui/tui/confirm.h"

#include <utility>

#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

void askConfirm(model& m, std::string question, std::function<loop::Cmd(model&)> action) {
  m.question.text = std::move(question);
  m.question.onYes = std::move(action);
}

loop::Cmd handleConfirmKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  const bool yes = kConfirmYes.answers(s);
  const bool no = kConfirmNo.answers(s);
  if (!yes && !no) return {};
  // Cleared before the action runs, so that the action may ask again.
  auto action = std::exchange(m.question.onYes, nullptr);
  m.question.text.clear();
  if (no) return notice("cancelled", noticeLevel::info);
  // An empty std::function throws when called, so a question stored without an action is merely
  // closed by yes.
  return action ? action(m) : loop::Cmd{};
}

const overlay confirmOverlay = {
    .name = "confirm",
    .open = [](const model& m) { return !m.question.text.empty(); },
    .keys = handleConfirmKey,
    .plain =
        [](const model&) {
          return plainHints({&kConfirmYes, &kConfirmNo});
        },
};

}  // namespace veltra::tui

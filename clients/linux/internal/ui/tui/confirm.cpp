#include "ui/tui/confirm.h"

#include <utility>

#include "ui/tui/model.h"
#include "ui/tui/notice.h"

namespace veltra::tui {

void askConfirm(model& m, std::string question, std::function<loop::Cmd(model&)> action) {
  m.confirm = std::move(question);
  m.confirmAction = std::move(action);
}

loop::Cmd handleConfirmKey(model& m, const loop::Key& k) {
  const std::string s = k.String();
  const bool yes = kConfirmYes.answers(s);
  const bool no = kConfirmNo.answers(s);
  if (!yes && !no) return {};
  // Cleared before the action runs, so that the action may ask again.
  auto action = std::exchange(m.confirmAction, nullptr);
  m.confirm.clear();
  if (no) return notice("cancelled", noticeLevel::info);
  return action ? action(m) : loop::Cmd{};
}

}  // namespace veltra::tui

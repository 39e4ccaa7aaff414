#include "ui/tui/notice.h"

#include "ui/tui/model.h"

namespace veltra::tui {

loop::Cmd notice(std::string text, noticeLevel level) {
  std::string label = "notice:" + text;
  return loop::Do(std::move(label), [text = std::move(text), level]() -> loop::Msg { return noticeMsg{text, level}; });
}

void setNotice(model& m, std::string text, noticeLevel level) {
  m.notice = std::move(text);
  m.noticeLevel = level;
  m.noticeTTL = kNoticeTicks;
}

loop::Cmd notSignedIn() { return notice("sign in first \u2014 press l", noticeLevel::warning); }

}  // namespace veltra::tui

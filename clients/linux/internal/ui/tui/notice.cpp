#include "ui/tui/notice.h"

#include "ui/tui/model.h"

namespace veltra::tui {

loop::Cmd notice(std::string text, noticeLevel level) {
  std::string label = "notice:" + text;
  return loop::Do(std::move(label), [text = std::move(text), level]() -> loop::Msg { return noticeMsg{text, level}; });
}

namespace {

void show(model& m, noticeMsg n) {
  m.notice = std::move(n.text);
  m.noticeLevel = n.level;
  m.noticeFollowUp = n.followUp;
  m.noticeTTL = kNoticeTicks;
}

// A warning or an error shown for less than the reading time.
bool unread(const model& m) {
  return !m.notice.empty() && m.noticeLevel >= noticeLevel::warning && kNoticeTicks - m.noticeTTL < kNoticeReadTicks;
}

void enqueue(model& m, noticeMsg n, bool first) {
  for (const auto& w : m.noticesWaiting) {
    if (w.text == n.text) return;
  }
  if (m.noticesWaiting.size() >= kNoticesWaiting) m.noticesWaiting.erase(m.noticesWaiting.begin());
  m.noticesWaiting.insert(first ? m.noticesWaiting.begin() : m.noticesWaiting.end(), std::move(n));
}

}  // namespace

void setNotice(model& m, std::string text, noticeLevel level, bool followUp) {
  if (text != m.notice && unread(m)) {
    if (followUp) {
      enqueue(m, {std::move(text), level, true}, false);
      return;
    }
    if (m.noticeFollowUp) enqueue(m, {m.notice, m.noticeLevel, true}, true);
  }
  show(m, {std::move(text), level, followUp});
}

void tickNotice(model& m) {
  if (m.noticeTTL > 0 && --m.noticeTTL == 0) m.notice.clear();
  if (m.noticesWaiting.empty()) return;
  if (!m.notice.empty() && kNoticeTicks - m.noticeTTL < kNoticeReadTicks) return;
  noticeMsg next = std::move(m.noticesWaiting.front());
  m.noticesWaiting.erase(m.noticesWaiting.begin());
  show(m, std::move(next));
}

loop::Cmd notSignedIn() { return notice("sign in first \u2014 press l", noticeLevel::warning); }

}  // namespace veltra::tui

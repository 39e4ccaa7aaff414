/*
 * Keeps one notice on show and a short queue behind it. setNotice decides whether a text shows at
 * once, waits, or sends the shown one back to the queue; tickNotice counts the lifetime down and
 * brings in the next. Both put a notice up through show, which restarts its full lifetime.
 */
#include "ui/tui/notice.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

loop::Cmd notice(std::string text, noticeLevel level) {
  // Copied here because text is moved into the lambda below.
  std::string label = "notice:" + text;
  return loop::Do(std::move(label), [text = std::move(text), level]() -> loop::Msg { return noticeMsg{text, level}; });
}

namespace {

void show(model& m, noticeMsg n) {
  m.notice.text = std::move(n.text);
  m.notice.level = n.level;
  m.notice.followUp = n.followUp;
  m.notice.ttl = kNoticeTicks;
}

// A warning or an error shown for less than the reading time.
bool unread(const model& m) {
  return !m.notice.text.empty() && m.notice.level >= noticeLevel::warning &&
         kNoticeTicks - m.notice.ttl < kNoticeReadTicks;
}

void enqueue(model& m, noticeMsg n, bool first) {
  for (const auto& w : m.notice.waiting) {
    // A text already waiting keeps its place, even when it was meant to go first.
    if (w.text == n.text) return;
  }
  if (m.notice.waiting.size() >= kNoticesWaiting) m.notice.waiting.erase(m.notice.waiting.begin());
  m.notice.waiting.insert(first ? m.notice.waiting.begin() : m.notice.waiting.end(), std::move(n));
}

}  // namespace

void setNotice(model& m, std::string text, noticeLevel level, bool followUp) {
  // A repeat of the shown text skips the queue and only renews its time.
  if (text != m.notice.text && unread(m)) {
    if (followUp) {
      enqueue(m, {std::move(text), level, true}, false);
      return;
    }
    if (m.notice.followUp) enqueue(m, {m.notice.text, m.notice.level, true}, true);
  }
  show(m, {std::move(text), level, followUp});
}

void tickNotice(model& m) {
  if (m.notice.ttl > 0 && --m.notice.ttl == 0) m.notice.text.clear();
  if (m.notice.waiting.empty()) return;
  // kNoticeTicks - ttl is the time shown: at ttl 17 that is 15 ticks and the queue waits; at 16
  // the next one takes over.
  if (!m.notice.text.empty() && kNoticeTicks - m.notice.ttl < kNoticeReadTicks) return;
  noticeMsg next = std::move(m.notice.waiting.front());
  m.notice.waiting.erase(m.notice.waiting.begin());
  show(m, std::move(next));
}

loop::Cmd notSignedIn() { return notice("sign in first \u2014 press l", noticeLevel::warning); }

}  // namespace veltra::tui

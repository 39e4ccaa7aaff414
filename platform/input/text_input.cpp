/*
 * Edits a value held as code points and draws it as one styled line. Keys reach Update, which
 * inserts, erases or moves the cursor, while SetValue replaces the whole text after Sanitize. Both
 * paths keep `runes_` to printable characters and `cursor_` between 0 and its length, which the
 * insert and erase positions rely on. View first calls Scroll, which adjusts `offset_` to the
 * current cursor and width.
 */
#include "platform/input/text_input.h"

#include <algorithm>

#include "platform/cells/sanitize.h"
#include "platform/cells/utf8.h"
#include "platform/cells/width.h"

namespace veltra::platform::input {

namespace {

// Typed characters do not pass through Sanitize, so this test is what keeps controls out of
// `runes_` on that path.
bool Printable(char32_t r) { return r >= 0x20 && !(r >= 0x7F && r < 0xA0); }

}  // namespace

std::string TextInput::Value() const { return cells::EncodeRunes(runes_); }

void TextInput::SetValue(std::string_view value) {
  runes_.clear();
  // Sanitising comes before counting, so dropped characters use up none of the limit: "a\nbcd"
  // with a limit of 3 gives "abc".
  for (char32_t r : cells::DecodeRunes(cells::Sanitize(value))) {
    if (limit > 0 && static_cast<int>(runes_.size()) >= limit) break;
    if (Printable(r)) runes_.push_back(r);
  }
  CursorEnd();
}

void TextInput::Reset() {
  runes_.clear();
  cursor_ = 0;
  offset_ = 0;
}

void TextInput::SetCursor(int pos) { cursor_ = std::clamp(pos, 0, static_cast<int>(runes_.size())); }

loop::Cmd TextInput::Focus() {
  focused_ = true;
  return Blink();
}

void TextInput::Insert(char32_t r) {
  if (!Printable(r)) return;
  if (limit > 0 && static_cast<int>(runes_.size()) >= limit) return;
  runes_.insert(runes_.begin() + cursor_, r);
  ++cursor_;
}

loop::Cmd TextInput::Update(const loop::Msg& msg) {
  if (const auto* k = msg.As<loop::Key>()) return Update(*k);
  return {};
}

loop::Cmd TextInput::Update(const loop::Key& key) {
  // A set ctrl flag ends here, so the kCtrl case below serves keys that carry control in their
  // type alone.
  if (!focused_ || key.alt || key.ctrl) return {};
  using loop::KeyType;
  const auto at = static_cast<size_t>(cursor_);
  switch (key.type) {
    case KeyType::kRune:
      Insert(key.rune);
      break;
    case KeyType::kBackspace:
      // At position 0 there is nothing to the left, and `at - 1` would wrap round.
      if (cursor_ > 0) {
        runes_.erase(at - 1, 1);
        --cursor_;
      }
      break;
    case KeyType::kDelete:
      if (at < runes_.size()) runes_.erase(at, 1);
      break;
    case KeyType::kLeft:
      SetCursor(cursor_ - 1);
      break;
    case KeyType::kRight:
      SetCursor(cursor_ + 1);
      break;
    case KeyType::kHome:
      CursorStart();
      break;
    case KeyType::kEnd:
      CursorEnd();
      break;
    case KeyType::kCtrl:
      if (key.rune == U'a') CursorStart();
      if (key.rune == U'e') CursorEnd();
      break;
    default:
      break;
  }
  return {};
}

// Measures the range [from, to) as displayed, so masked text counts the cells of `mask`.
int TextInput::Cells(size_t from, size_t to) const {
  int n = 0;
  for (size_t i = from; i < to && i < runes_.size(); ++i) n += cells::RuneCells(Shown(runes_[i]));
  return n;
}

// The offset that shows the cursor's cell, and as much text as fits.
void TextInput::Scroll() const {
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  const auto cur = static_cast<size_t>(cursor_);
  const auto cursor_cells = [&] { return cur < runes_.size() ? cells::RuneCells(Shown(runes_[cur])) : 1; };
  // The old offset may lie past the cursor after a move or a new value, so it is pulled back
  // first. Then it advances until the cursor fits: "abcdef" with the cursor at 6 and width 4 stops
  // at 3, showing "def" and the cursor blank.
  offset_ = std::min(offset_, cur);
  while (offset_ < cur && Cells(offset_, cur) + cursor_cells() > width) ++offset_;
  // A cursor at the end needs a blank cell of its own. The loop below then moves back while the
  // whole remainder fits, so deleting text brings earlier characters into view.
  const int tail = cur == runes_.size() ? 1 : 0;
  while (offset_ > 0 && Cells(offset_ - 1, runes_.size()) + tail <= width) --offset_;
}

std::string TextInput::View() const {
  std::string out = prompt_style.Render(prompt);
  if (runes_.empty() && !placeholder.empty()) {
    std::string ph = width > 0 ? cells::Cut(placeholder, width) : placeholder;
    if (!focused_) return out + placeholder_style.Render(ph);
    char32_t first = 0;
    const size_t n = cells::DecodeRune(ph, 0, first);
    return out + cursor_style.Render(ph.substr(0, n)) + placeholder_style.Render(ph.substr(n));
  }
  Scroll();
  const auto cur = static_cast<size_t>(cursor_);
  std::string run;
  int used = 0;
  for (size_t i = offset_; i < runes_.size(); ++i) {
    const char32_t r = Shown(runes_[i]);
    const int c = cells::RuneCells(r);
    if (width > 0 && used + c > width) break;
    used += c;
    // The text gathered so far is flushed before the cursor cell, so each stretch gets its own
    // style in the right order.
    if (i == cur && focused_) {
      out += text_style.Render(run);
      run.clear();
      std::string one;
      cells::AppendRune(one, r);
      out += cursor_style.Render(one);
      continue;
    }
    cells::AppendRune(run, r);
  }
  out += text_style.Render(run);
  if (focused_ && cur == runes_.size() && (width <= 0 || used < width)) out += cursor_style.Render(" ");
  return out;
}

}  // namespace veltra::platform::input

// A single-line text input: a prompt, a placeholder, a limit in characters,
// normal or masked echo, a cursor and horizontal scrolling within a width.
//
//   input::TextInput filter;
//   filter.prompt = "/";
//   filter.placeholder = "city, country or id";
//   filter.limit = 40;
//   filter.width = screen_width - 2;    // scrolls to keep the cursor in view
//   loop::Cmd blink = filter.Focus();   // no command: the cursor does not blink
//   filter.Update(msg);                 // keys, while focused
//   std::string line = filter.View();   // one line, never wider than prompt + width
//
// Keys: printable characters insert at the cursor (a paste is a run of
// them, cut at the limit); backspace, delete, left, right, home, end,
// ctrl+a and ctrl+e edit and move. Every other key, any key carrying alt,
// and every key while blurred is ignored, so a parent handles its own keys
// first and passes the rest. The cursor is a static reverse-video cell.
// Values set from outside are sanitised (platform/cells/sanitize.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "platform/loop/msg.h"
#include "platform/style/style.h"

namespace veltra::platform::input {

enum class Echo {
  kNormal,
  kMasked,  // every character shows as `mask`
};

class TextInput {
 public:
  std::string prompt;
  std::string placeholder;
  int limit = 0;  // characters; 0 is no limit
  Echo echo = Echo::kNormal;
  char32_t mask = U'\u2022';
  int width = 0;  // cells for the text after the prompt; 0 is as wide as the text
  style::Style prompt_style;
  style::Style text_style;
  style::Style placeholder_style;
  style::Style cursor_style = style::Style().Reverse();

  std::string Value() const;
  // Sanitised, cut at the limit; the cursor goes to the end.
  void SetValue(std::string_view value);
  void Reset();

  // Cursor positions count characters, 0 to the length of the value.
  int Cursor() const { return cursor_; }
  void SetCursor(int pos);
  void CursorStart() { SetCursor(0); }
  void CursorEnd() { SetCursor(static_cast<int>(runes_.size())); }

  loop::Cmd Focus();
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  loop::Cmd Update(const loop::Key& key);
  loop::Cmd Update(const loop::Msg& msg);

  // Keeps the scroll offset that shows the cursor, hence mutable state.
  std::string View() const;

  // The cursor-blink command: none, the cursor is static.
  static loop::Cmd Blink() { return {}; }

 private:
  void Insert(char32_t r);
  char32_t Shown(char32_t r) const { return echo == Echo::kMasked ? mask : r; }
  int Cells(size_t from, size_t to) const;
  void Scroll() const;

  std::u32string runes_;
  int cursor_ = 0;
  bool focused_ = false;
  mutable size_t offset_ = 0;  // first character shown
};

}  // namespace veltra::platform::input

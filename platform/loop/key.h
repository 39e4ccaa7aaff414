// Keys as the loop delivers them: one Key message per key press, also when
// one read brings many bytes (a paste is a run of single keys).
//
//   if (const auto* k = msg.As<loop::Key>()) {
//     if (k->type == loop::KeyType::kCtrlC) ...   // ctrl+c is told by its type
//     if (k->String() == "enter") ...
//   }
//
// String() is the name every handler compares: "enter", "tab", "shift+tab",
// "esc", "backspace", "delete", "insert", "up", "down", "left", "right",
// "home", "end", "pgup", "pgdown", "f1" to "f12", "ctrl+a" ... "ctrl+z"
// (but ctrl+c, ctrl+h, ctrl+i, ctrl+m, which arrive as "ctrl+c",
// "backspace", "tab" and "enter"), "ctrl+@", "ctrl+\\", "ctrl+]", "ctrl+^",
// "ctrl+_", " " for the space bar and any other character as itself with
// its case ("G" is not "g"). Modifiers come first, in the order "ctrl+",
// "alt+", "shift+": ESC before a key gives "alt+x"; CSI modifier forms give
// "ctrl+up", "shift+end" and so on.
#pragma once

#include <string>

namespace veltra::platform::loop {

enum class KeyType {
  kRune,  // a character, in `rune`
  kCtrl,  // a control key other than ctrl+c; `rune` is its letter or sign ('k' for ctrl+k)
  kCtrlC,
  kEnter,
  kTab,
  kShiftTab,
  kEsc,
  kBackspace,
  kDelete,
  kInsert,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDown,
  kF1,  // kF1 + n - 1 is Fn, up to F12
  kF12 = kF1 + 11,
};

struct Key {
  KeyType type = KeyType::kRune;
  char32_t rune = 0;
  bool alt = false;
  bool ctrl = false;   // on named keys only (CSI "1;5A" is ctrl+up)
  bool shift = false;  // on named keys only
  // Never set: bracketed paste stays off, so pasted text arrives as keys.
  bool paste = false;

  std::string String() const;
  bool operator==(const Key&) const = default;
};

// A character key, for tests and for feeding a text input.
Key RuneKey(char32_t r, bool alt = false);
Key NamedKey(KeyType type);

}  // namespace veltra::platform::loop

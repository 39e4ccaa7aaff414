/*
 * Turns a key into the text that the rest of the program compares and shows, such as "alt+a" or
 * "pgup". The modifier prefixes come first, then the character, the function key number or a fixed
 * name.
 */
#include "platform/loop/key.h"

#include <array>
#include <string_view>

#include "platform/cells/utf8.h"

namespace veltra::platform::loop {

namespace {

std::string_view NameOf(KeyType t) {
  switch (t) {
    case KeyType::kEnter:
      return "enter";
    case KeyType::kTab:
      return "tab";
    case KeyType::kShiftTab:
      return "shift+tab";
    case KeyType::kEsc:
      return "esc";
    case KeyType::kBackspace:
      return "backspace";
    case KeyType::kDelete:
      return "delete";
    case KeyType::kInsert:
      return "insert";
    case KeyType::kUp:
      return "up";
    case KeyType::kDown:
      return "down";
    case KeyType::kLeft:
      return "left";
    case KeyType::kRight:
      return "right";
    case KeyType::kHome:
      return "home";
    case KeyType::kEnd:
      return "end";
    case KeyType::kPgUp:
      return "pgup";
    case KeyType::kPgDown:
      return "pgdown";
    default:
      return "";
  }
}

}  // namespace

std::string Key::String() const {
  std::string out;
  // A control key carries ctrl in its type, an arrow in its flag; testing both in one condition
  // writes the prefix once. The order is fixed, so ctrl and shift on an up arrow always read
  // "ctrl+shift+up".
  if (ctrl || type == KeyType::kCtrl || type == KeyType::kCtrlC) out += "ctrl+";
  if (alt) out += "alt+";
  if (shift) out += "shift+";
  switch (type) {
    case KeyType::kRune:
      platform::cells::AppendRune(out, rune);
      return out;
    case KeyType::kCtrl:
      platform::cells::AppendRune(out, rune);
      return out;
    case KeyType::kCtrlC:
      return out + "c";
    default:
      break;
  }
  // Needs kF1 to kF12 to stay consecutive in the enum: kF5 lies 4 after kF1 and gives "f5".
  if (type >= KeyType::kF1 && type <= KeyType::kF12) {
    return out + "f" + std::to_string(static_cast<int>(type) - static_cast<int>(KeyType::kF1) + 1);
  }
  return out.append(NameOf(type));
}

Key RuneKey(char32_t r, bool alt) { return Key{.type = KeyType::kRune, .rune = r, .alt = alt}; }

Key NamedKey(KeyType type) { return Key{.type = type}; }

}  // namespace veltra::platform::loop

// A key binding: the key names one effect answers and the words its hint
// and the help screen show for it, so a handler and its footer cannot
// drift apart.
//
//   inline constexpr binding kAdd{.keys = {"a", "+"}, .help = "add"};
//   if (kAdd.answers(k.String())) return openAdding(m);
//   return hints({&kAdd, &kRemove, &kBack});   // "a add", "x remove", "esc back"
//
// Bindings are constants, ready before any code runs, so tables built at
// start-up may use them. Where one hint stands for two effects ("↑↓ move",
// "←→ pane") the binding answers both keys and the handler reads the
// direction from the key. A binding with no keys is a hint only ("type to
// search": every key goes to an input).
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::tui {

struct binding {
  // The names it answers, as loop::Key::String() gives them; unused slots
  // stay empty.
  std::array<std::string_view, 6> keys{};
  // How hints and the help screen write the key ("↑↓", "esc"); empty
  // means the first key as it stands.
  std::string_view shown;
  // The footer's words ("add", "back"); empty for a key with no hint.
  std::string_view help;

  constexpr bool answers(std::string_view key) const {
    if (key.empty()) return false;
    for (std::string_view k : keys) {
      if (k == key) return true;
    }
    return false;
  }
  constexpr std::string_view keyText() const { return shown.empty() ? keys[0] : shown; }
};

// The hint of the footer: the key text in Brand, then the help in dimStyle
// (key() of theme.h); the second form with a label of the moment ("into
// Servers", a form's submit).
std::string hint(const binding& b);
std::string hint(const binding& b, std::string_view help);
std::vector<std::string> hints(std::initializer_list<const binding*> bs);
// Unstyled hints joined by " · ": "enter save · esc cancel".
std::string plainHints(std::initializer_list<const binding*> bs);
// The key texts joined by " / ", as a help screen row writes them: "a / x".
std::string helpKeys(std::initializer_list<const binding*> bs);

}  // namespace veltra::tui

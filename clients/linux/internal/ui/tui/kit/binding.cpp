/*
 * Turns bindings into text for the footer and the help screen: hint and hints style each key
 * through the theme's key(), while plainHints and helpKeys share joined and stay unstyled.
 */
#include "ui/tui/kit/binding.h"

#include "ui/tui/kit/theme.h"

namespace veltra::tui {

namespace {

std::string joined(std::initializer_list<const binding*> bs, std::string_view sep, bool withHelp) {
  std::string out;
  for (const binding* b : bs) {
    // Tests the text so far, not the position, so no separator can lead the line.
    if (!out.empty()) out += sep;
    out += b->keyText();
    if (withHelp) {
      out += ' ';
      out += b->help;
    }
  }
  return out;
}

}  // namespace

std::string hint(const binding& b) { return key(b.keyText(), b.help); }

std::string hint(const binding& b, std::string_view help) { return key(b.keyText(), help); }

std::vector<std::string> hints(std::initializer_list<const binding*> bs) {
  std::vector<std::string> out;
  out.reserve(bs.size());
  for (const binding* b : bs) out.push_back(hint(*b));
  return out;
}

std::string plainHints(std::initializer_list<const binding*> bs) { return joined(bs, " \u00B7 ", true); }

std::string helpKeys(std::initializer_list<const binding*> bs) { return joined(bs, " / ", false); }

}  // namespace veltra::tui

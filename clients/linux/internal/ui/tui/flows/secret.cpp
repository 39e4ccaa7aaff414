/*
 * Overwrites secrets before emptying them: after clear the length is zero and core::Wipe would
 * have nothing to cover.
 */
#include "ui/tui/flows/secret.h"

#include "core/encoding.h"

namespace veltra::tui {

void wipe(std::string& text) {
  core::Wipe(text);
  text.clear();
}

void wipeAll(std::vector<std::string>& texts) {
  for (auto& t : texts) wipe(t);
  texts.clear();
}

secretText::~secretText() { wipe(value); }

secretWords::~secretWords() { wipeAll(words); }

}  // namespace veltra::tui

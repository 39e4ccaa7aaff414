// Secrets an account flow holds in memory while its form is open (a
// password typed for the key work, the words of a new recovery phrase):
// shared by the steps that need them and wiped when the last of those
// steps is dropped, that is when the form closes or moves on without them.
//
//   auto pw = makeSecret(typed);
//   step.run = [pw](model&, const auto&) { ... pw->value ... };
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace veltra::tui {

struct secretText {
  std::string value;
  explicit secretText(std::string v) : value(std::move(v)) {}
  ~secretText();
  secretText(const secretText&) = delete;
  secretText& operator=(const secretText&) = delete;
};

struct secretWords {
  std::vector<std::string> words;
  explicit secretWords(std::vector<std::string> w) : words(std::move(w)) {}
  ~secretWords();
  secretWords(const secretWords&) = delete;
  secretWords& operator=(const secretWords&) = delete;
};

using secretRef = std::shared_ptr<const secretText>;
using wordsRef = std::shared_ptr<const secretWords>;

inline secretRef makeSecret(std::string v) { return std::make_shared<const secretText>(std::move(v)); }
inline wordsRef makeWords(std::vector<std::string> w) { return std::make_shared<const secretWords>(std::move(w)); }

// Zeroes the characters of every string and empties them.
void wipeAll(std::vector<std::string>& texts);
void wipe(std::string& text);

}  // namespace veltra::tui

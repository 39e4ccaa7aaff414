// Text a flow shows because the user has to copy it (a new two-factor
// secret, new recovery words) and that must not outlive the form showing
// it. One buffer is shared by every copy of the form step, so the form
// engine wipes it when the form closes or is replaced, whatever copies of
// the step are still around, and it is wiped again when the last copy
// goes. Such text never goes into a notice, a command label or the
// session log; the frames drawn from it are the terminal's.
//
//   step.secret = std::make_shared<shownSecret>(std::vector<std::string>{label("Secret") + value});
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltra::tui {

class shownSecret {
 public:
  explicit shownSecret(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  ~shownSecret() { wipe(); }
  shownSecret(const shownSecret&) = delete;
  shownSecret& operator=(const shownSecret&) = delete;

  // The lines as drawn (they may carry styles); empty once wiped.
  const std::vector<std::string>& lines() const { return lines_; }
  // Zeroes every line's bytes and empties the list.
  void wipe();

 private:
  std::vector<std::string> lines_;
};

// Zeroes the bytes of `s` where they are and empties it.
void wipeText(std::string& s);

}  // namespace veltra::tui

// Turns the bytes a terminal sends in raw mode into keys.
//
//   KeyDecoder d;
//   std::vector<Key> keys;
//   d.Feed(bytes, keys);              // every key the bytes complete
//   if (d.Pending()) ...              // a lone ESC or an unfinished sequence waits
//   d.Flush(keys);                    // after the ESC time-out: what waits, as keys
//
// Sequences may arrive split over any number of reads. A lone ESC is "esc"
// once the caller's time-out passes without more bytes; ESC before a key
// marks it alt. CSI and SS3 forms of the arrows, home and end, CSI 1~ to
// 8~ and the function keys are known; other CSI sequences (answers to
// queries, reports) and OSC strings are swallowed, never turned into
// typed characters. Invalid UTF-8 gives one U+FFFD key per bad byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/key.h"

namespace veltra::platform::loop {

class KeyDecoder {
 public:
  void Feed(std::string_view bytes, std::vector<Key>& out);
  bool Pending() const { return !buf_.empty(); }
  void Flush(std::vector<Key>& out);

 private:
  // Decodes from the start of buf_; false when the bytes there are an
  // unfinished sequence and `at_end` is not set.
  bool DecodeOne(bool at_end, std::vector<Key>& out);

  std::string buf_;
};

}  // namespace veltra::platform::loop

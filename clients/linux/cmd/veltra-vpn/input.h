// Line input from standard input. One buffered reader is shared by every
// prompt and the hand-off pause, so a line typed ahead for one of them is
// not lost to another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::cmd {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed; a last line without one counts.
  // nullopt at end of input (or a read error) with nothing read.
  std::optional<std::string> ReadLine();

 private:
  static constexpr size_t kBufferSize = 4096;
  int fd_;
  char buf_[kBufferSize];
  size_t start_ = 0;
  size_t end_ = 0;
};

// The reader over descriptor 0.
LineReader& stdinReader();

// Prints `text` without a line end and reads one line, trimmed of white
// space. Input that ends before anything was read is fatal.
std::string prompt(std::string_view text);
std::string promptFrom(LineReader& in, std::string_view text);
// prompt, then true only for "y" or "yes" in any letter case.
bool confirm(std::string_view text);
bool confirmFrom(LineReader& in, std::string_view text);

}  // namespace veltra::cmd

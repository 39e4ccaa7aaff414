// Line input from standard input. One buffered reader is shared by every
// prompt and the hand-off pause, so a line typed ahead for one of them is
// not lost to another.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

}  // namespace veltra::cmd

/*
 * Splits a descriptor's bytes into lines, keeping what was read past a line feed between start_
 * and end_ for the next call.
 */
#include "veltra-vpn/common/line_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace veltra::cmd {

std::optional<std::string> LineReader::ReadLine() {
  std::string line;
  // Tells an unfinished last line, which is returned, from end of input with nothing read.
  bool got = false;
  for (;;) {
    if (start_ < end_) {
      got = true;
      const char* nl = static_cast<const char*>(std::memchr(buf_ + start_, '\n', end_ - start_));
      if (nl) {
        const size_t n = static_cast<size_t>(nl - (buf_ + start_));
        line.append(buf_ + start_, n);
        start_ += n + 1;
        return line;
      }
      line.append(buf_ + start_, end_ - start_);
      start_ = end_ = 0;
    }
    ssize_t n = read(fd_, buf_, kBufferSize);
    // A signal interrupted the read before any data came; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (got) return line;
      return std::nullopt;
    }
    start_ = 0;
    end_ = static_cast<size_t>(n);
  }
}

LineReader& stdinReader() {
  static LineReader reader(STDIN_FILENO);
  return reader;
}

}  // namespace veltra::cmd

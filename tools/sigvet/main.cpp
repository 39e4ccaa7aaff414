#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sigvet/sigvet.h"

namespace {

// Writes all of `text` to a descriptor; the errno of a failure, or 0.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // The verdict goes out in one write whose failure is seen: a VALID line
  // that never arrived must not end in a success status.
  std::ostringstream out;
  int status = veltra::sigvet::Run(args, out, std::cerr);
  if (const int err = WriteAll(1, out.str()); err != 0) {
    std::string why = std::strerror(err);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    std::cerr << "error: write standard output: " << why << "\n";
    status = 1;
  }
  std::cerr.flush();
  return status;
}

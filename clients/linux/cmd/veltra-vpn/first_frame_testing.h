// Reading a full-screen program's first frame off a pseudo-terminal, as the
// start-up benchmarks time it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace veltra::testing {

// Reads the terminal `master` until `drawn` follows the switch to the
// alternate screen (the program enters it before its first frame), or
// until `deadline` or the end of its output; true when it was drawn. The
// terminal answers the background-colour query as a real one does.
inline bool ReadFirstFrame(int master, std::string_view drawn, std::chrono::steady_clock::time_point deadline) {
  std::string out;
  bool answered = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    if (!answered && out.find("\033[c") != std::string::npos) {
      constexpr std::string_view reply = "\033]11;rgb:1e1e/1e1e/2e2e\a\033[?62;22c";
      (void)!::write(master, reply.data(), reply.size());
      answered = true;
    }
    const size_t alt = out.find("\033[?1049h");
    if (alt != std::string::npos && out.find(drawn, alt) != std::string::npos) return true;
  }
  return false;
}

}  // namespace veltra::testing

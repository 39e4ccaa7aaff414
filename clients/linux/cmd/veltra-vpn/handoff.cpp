#include "handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/console.h"
#include "input.h"
#include "ui/color.h"

namespace veltra::cmd {

bool handoffOn() {
  const char* v = std::getenv("VELTRA_TUI_HANDOFF");
  return v != nullptr && std::string_view(v) == "1";
}

void handoffReport(std::string_view line) {
  if (!handoffOn()) return;
  const char* path = std::getenv("VELTRA_TUI_LOG");
  if (path == nullptr || *path == '\0') return;
  // The path comes from the environment and the write may run as root:
  // never follow a symbolic link, never block on a FIFO, and write only
  // into a regular file.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text(line);
    text.push_back('\n');
    (void)!write(fd, text.data(), text.size());
  }
  close(fd);
}

void handoffPause() {
  if (!handoffOn()) return;
  core::Out(ui::Colored(ui::Dim, "\n  Press Enter to return to the app "));
  (void)stdinReader().ReadLine();  // end of input counts as Enter
  core::Out("\n");
}

}  // namespace veltra::cmd

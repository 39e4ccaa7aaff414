#include "veltra-vpn/common/handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/owner.h"
#include "core/console.h"
#include "core/fs_identity.h"
#include "ui/color.h"
#include "veltra-vpn/common/line_reader.h"

namespace veltra::cmd {

bool handoffOn() {
  const char* v = std::getenv("VELTRA_TUI_HANDOFF");
  return v != nullptr && std::string_view(v) == "1";
}

namespace {

// The launcher's log, opened for appending only when it is a regular file.
// The path comes from the environment and the write may run as root, so
// nothing but a regular file is ever opened: the path is first taken
// without opening what it names (O_PATH, no symbolic link followed), and
// only a regular file is then opened through that very handle. Opening a
// device node could act by itself, and a FIFO could block.
int openLogForAppend(const char* path) {
  const int pinned = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pinned < 0) {
    if (errno != ENOENT) return -1;
    // O_EXCL: what is created here is a new regular file, whatever
    // appears at the path meanwhile.
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  }
  int fd = -1;
  struct stat st {};
  if (fstat(pinned, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(pinned);
    fd = open(self.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  }
  close(pinned);
  return fd;
}

}  // namespace

void handoffReport(std::string_view line) {
  if (!handoffOn()) return;
  const char* path = std::getenv("VELTRA_TUI_LOG");
  if (path == nullptr || *path == '\0') return;
  // The log is the launcher's, in the user's folder: root working for that
  // user opens it only with their rights, so a linked folder on the way
  // leads nowhere they could not write themselves.
  std::optional<core::FsIdentity> as;
  if (auto who = config::Owner(*privilege::CurrentHost()).FsIdentity) {
    auto became = core::FsIdentity::Become(*who);
    if (!became) return;
    as.emplace(std::move(*became));
  }
  const int fd = openLogForAppend(path);
  if (fd < 0) return;
  std::string text(line);
  text.push_back('\n');
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

void handoffPause() {
  if (!handoffOn()) return;
  core::Out(ui::Colored(ui::Dim, "\n  Press Enter to return to the app "));
  (void)stdinReader().ReadLine();  // end of input counts as Enter
  core::Out("\n");
}

}  // namespace veltra::cmd

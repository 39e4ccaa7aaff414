// The program's ordinary output and warnings go through two swappable sinks,
// so that a live view can divert them (output capture) without touching
// descriptors 1 and 2. Every package prints through these.
#pragma once

#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace veltra::core {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// The sinks that write to the process's original descriptors 1 and 2.
std::shared_ptr<Sink> TerminalStdout();
std::shared_ptr<Sink> TerminalStderr();

// The errno of the first write to the original standard output that failed
// (a full disk, a closed pipe), or 0. Output that was lost must not end in
// a success status.
int StdoutWriteError();

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that
// nothing the process opens later lands there by accident (a pipe on fd 2
// would read back every warning). Runs by itself before any other static
// initialisation of the program; idempotent.
void EnsureStandardDescriptors();

// Replace the sink of ordinary output / warnings; returns the previous one.
// Thread-safe; a write in progress finishes on the sink it started with.
// A null sink puts the terminal sink back.
std::shared_ptr<Sink> SetOutSink(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> SetErrSink(std::shared_ptr<Sink> sink);

// Ordinary output (standard output as it stands now).
void Out(std::string_view text);
// Standard error as it stands now (warnings, notices).
void Err(std::string_view text);

template <class... Args>
void Outf(fmt::format_string<Args...> f, Args&&... args) {
  Out(fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Errf(fmt::format_string<Args...> f, Args&&... args) {
  Err(fmt::format(f, std::forward<Args>(args)...));
}
// "Warning: <text>\n" on standard error as it stands now.
void Warn(std::string_view text);
template <class... Args>
void Warnf(fmt::format_string<Args...> f, Args&&... args) {
  Warn(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace veltra::core

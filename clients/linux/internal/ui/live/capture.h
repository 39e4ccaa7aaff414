// Diverting the ordinary output of the whole process (core::Out, core::Err,
// core::Warn) into a line sink while a live view occupies the bottom of the
// terminal, so that warnings and messages land above the view instead of
// inside it. Descriptors 1 and 2 are not touched: live::Stdout/Stderr and
// child processes still reach the terminal.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/console.h"
#include "core/error.h"

namespace veltra::live {

class Capture {
 public:
  // Receives each line without its line end, in order, on the capture's
  // reader thread. It must not write to the captured streams nor call Stop.
  using LineSink = std::function<void(std::string_view line)>;

  // Lines longer than this are dropped (the rest of the line is read and
  // thrown away, so writers never block on a full pipe).
  static constexpr size_t kMaxLine = 1 << 20;

  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Puts the streams back, then waits until every line written so far has
  // reached the sink. Only the first call acts.
  void Stop();

  struct Writer;  // the pipe's write end, shared with the diverted streams

 private:
  friend core::Result<std::shared_ptr<Capture>> StartCapture(LineSink sink);
  Capture() = default;
  void Read();

  std::mutex mu_;
  LineSink sink_;
  bool stopped_ = false;
  std::shared_ptr<core::Sink> prev_out_;
  std::shared_ptr<core::Sink> prev_err_;
  std::shared_ptr<Writer> writer_;
  int read_fd_ = -1;
  bool reader_closes_fd_ = false;  // Stop ran on the reader thread
  std::thread reader_;
  std::function<void()> unregister_;
};

// Starts diverting; nothing is diverted when the pipe cannot be made. The
// capture registers its Stop with the restore registry, so a fatal error
// or a signal delivers pending lines and puts the streams back first.
core::Result<std::shared_ptr<Capture>> StartCapture(Capture::LineSink sink);

}  // namespace veltra::live

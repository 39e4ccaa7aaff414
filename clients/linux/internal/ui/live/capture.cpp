#include "ui/live/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "ui/restore.h"

namespace veltra::live {

// The write end of the pipe. Writers hold its lock for a whole write, so a
// line of one thread is never split by another's, and Stop cannot close the
// descriptor under a writer (or let its number be reused). A writer that
// picked up the diverted stream just before Stop finds the pipe closed and
// writes to the stream that was in force before the capture.
struct Capture::Writer {
  std::mutex mu;
  int fd = -1;

  // False when the pipe is closed already.
  bool Write(std::string_view bytes) {
    std::lock_guard lock(mu);
    if (fd < 0) return false;
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    return true;
  }

  void Close() {
    std::lock_guard lock(mu);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

namespace {

class DivertedStream final : public core::Sink {
 public:
  explicit DivertedStream(std::shared_ptr<Capture::Writer> w) : w_(std::move(w)) {}
  // Set right after the swap; read only once the pipe is closed, which the
  // writer's lock orders after this.
  void SetFallback(std::shared_ptr<core::Sink> prev) { prev_ = std::move(prev); }
  void Write(std::string_view bytes) override {
    if (!w_->Write(bytes) && prev_) prev_->Write(bytes);
  }

 private:
  std::shared_ptr<Capture::Writer> w_;
  std::shared_ptr<core::Sink> prev_;
};

}  // namespace

core::Result<std::shared_ptr<Capture>> StartCapture(Capture::LineSink sink) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(core::Error(std::string("create pipe: ") + ::strerror(errno)));
  }
  std::shared_ptr<Capture> c(new Capture());
  c->sink_ = std::move(sink);
  c->read_fd_ = fds[0];
  c->writer_ = std::make_shared<Capture::Writer>();
  c->writer_->fd = fds[1];
  // The reader starts before anything is diverted: when no thread can be
  // had, the streams are left alone and the error is returned.
  try {
    c->reader_ = std::thread([raw = c.get()] { raw->Read(); });
  } catch (const std::system_error& e) {
    c->stopped_ = true;
    c->writer_->Close();
    ::close(c->read_fd_);
    c->read_fd_ = -1;
    return std::unexpected(core::Error(std::string("start the capture reader: ") + e.what()));
  }
  {
    std::lock_guard lock(c->mu_);
    // Each diverted stream falls back to the stream it replaced.
    auto out = std::make_shared<DivertedStream>(c->writer_);
    c->prev_out_ = core::SetOutSink(out);
    out->SetFallback(c->prev_out_);
    auto err = std::make_shared<DivertedStream>(c->writer_);
    c->prev_err_ = core::SetErrSink(err);
    err->SetFallback(c->prev_err_);
  }
  std::weak_ptr<Capture> weak = c;
  c->unregister_ = ui::RegisterRestore([weak] {
    if (auto s = weak.lock()) s->Stop();
  });
  return c;
}

Capture::~Capture() { Stop(); }

void Capture::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    core::SetOutSink(prev_out_);
    core::SetErrSink(prev_err_);
  }
  writer_->Close();
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      // Called from the sink: the reader ends by itself at the end of the
      // pipe and closes its descriptor then.
      reader_closes_fd_ = true;
      reader_.detach();
    } else {
      reader_.join();
      ::close(read_fd_);
      read_fd_ = -1;
    }
  }
  if (unregister_) {
    auto u = std::move(unregister_);
    unregister_ = nullptr;
    u();
  }
}

void Capture::Read() {
  std::string pending;
  bool skipping = false;  // inside a line that passed kMaxLine
  auto deliver = [this](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineSink sink;
    {
      std::lock_guard lock(mu_);
      sink = sink_;
    }
    if (sink) sink(line);
  };
  std::string buf(64 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(read_fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        if (!skipping) pending.append(chunk);
        if (pending.size() > kMaxLine) {
          pending.clear();
          pending.shrink_to_fit();
          skipping = true;
        }
        break;
      }
      if (skipping) {
        skipping = false;
      } else {
        pending.append(chunk.substr(0, nl));
        if (pending.size() <= kMaxLine) deliver(pending);
      }
      pending.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (!skipping && !pending.empty() && pending.size() <= kMaxLine) deliver(pending);
  // Set only on this thread, by a Stop from inside the sink.
  if (reader_closes_fd_) {
    ::close(read_fd_);
    read_fd_ = -1;
  }
}

}  // namespace veltra::live

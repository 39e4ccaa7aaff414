// Window-resize notifications with a 50 ms debounce: a drag of the window
// edge sends a burst of SIGWINCH, and redrawing for each one would flicker.

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/signals.h"
#include "ui/caps.h"

namespace veltra::ui {

namespace {

constexpr auto kDebounce = std::chrono::milliseconds(50);

struct ResizeWatch {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::optional<std::chrono::steady_clock::time_point> due;
  std::function<void(Caps)> fn;
  std::thread thread;
  core::Subscription sub;

  void Loop() {
    std::unique_lock lock(mu);
    while (!stopping) {
      if (!due) {
        cv.wait(lock);
        continue;
      }
      if (cv.wait_until(lock, *due) == std::cv_status::timeout && due && std::chrono::steady_clock::now() >= *due) {
        due.reset();
        lock.unlock();
        fn(Refresh());
        lock.lock();
      }
    }
  }
};

}  // namespace

std::function<void()> OnResize(std::function<void(Caps)> fn) {
  auto w = std::make_shared<ResizeWatch>();
  w->fn = std::move(fn);
  w->thread = std::thread([w] { w->Loop(); });
  // The hub calls back on its dispatcher thread; it only moves the deadline.
  std::weak_ptr<ResizeWatch> weak = w;
  w->sub = core::Subscribe({SIGWINCH}, [weak](int) {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mu);
      s->due = std::chrono::steady_clock::now() + kDebounce;
      s->cv.notify_all();
    }
  });

  auto once = std::make_shared<std::once_flag>();
  return [w, once] {
    std::call_once(*once, [&w] {
      w->sub.Reset();
      {
        std::lock_guard lock(w->mu);
        w->stopping = true;
        w->due.reset();
        w->cv.notify_all();
      }
      // Stopping from inside the callback runs on the watcher itself.
      if (w->thread.get_id() == std::this_thread::get_id()) {
        w->thread.detach();
      } else if (w->thread.joinable()) {
        w->thread.join();
      }
    });
  };
}

}  // namespace veltra::ui

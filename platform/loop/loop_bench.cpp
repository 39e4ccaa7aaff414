// Speed of the terminal loop: a whole 200x60 screen of styled text drawn,
// an unchanged frame, a key from the terminal to Update, and the idle
// loop's CPU use with a 250 ms tick (the demo in tmux for 10 s).
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/loop/decoder.h"
#include "platform/loop/program.h"
#include "platform/loop/renderer.h"
#include "platform/style/depth.h"
#include "platform/style/layout.h"
#include "platform/style/style.h"

namespace loop = veltra::platform::loop;
namespace style = veltra::platform::style;

namespace {

std::string StyledScreen(int width, int height, int variant) {
  style::SetColourDepth(veltra::platform::cells::Depth::kTrue);
  const style::Style a = style::Style().Fg("#096BDE").Bold();
  const style::Style b = style::Style().Fg("#94A3B8");
  const style::Style c = style::Style().Fg("#FFFFFF").Bg("#1A1D20").Bold();
  std::string out;
  for (int row = 0; row < height; ++row) {
    std::string line;
    int used = 0;
    for (int seg = 0; used + 20 <= width; ++seg, used += 20) {
      const std::string text = "segment " + std::to_string((row * 13 + seg + variant) % 1000) + " · ok";
      const auto& s = seg % 3 == 0 ? a : seg % 3 == 1 ? b : c;
      line += s.Render(style::PadRight(text, 20));
    }
    if (row) out += "\n";
    out += line;
  }
  return out;
}

void BM_FullRedraw200x60(benchmark::State& state) {
  const std::string view = StyledScreen(200, 60, 0);
  loop::Renderer r;
  for (auto _ : state) {
    r.Invalidate();
    benchmark::DoNotOptimize(r.Frame(view, 200, 60));
  }
}
BENCHMARK(BM_FullRedraw200x60)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame200x60(benchmark::State& state) {
  const std::string view = StyledScreen(200, 60, 0);
  loop::Renderer r;
  (void)r.Frame(view, 200, 60);
  for (auto _ : state) benchmark::DoNotOptimize(r.Frame(view, 200, 60));
}
BENCHMARK(BM_UnchangedFrame200x60)->Unit(benchmark::kMicrosecond);

// Update signals an eventfd on every key; the benchmark types one key and
// waits for that signal.
class Echo : public loop::Model {
 public:
  explicit Echo(int fd) : fd_(fd) {}
  loop::Cmd Init() override { return {}; }
  loop::Cmd Update(const loop::Msg& m) override {
    if (const auto* k = m.As<loop::Key>()) {
      if (k->String() == "q") return loop::Quit();
      const uint64_t one = 1;
      (void)!::write(fd_, &one, sizeof one);
    }
    return {};
  }
  std::string View() override { return "echo"; }

 private:
  int fd_;
};

void BM_KeyToUpdate(benchmark::State& state) {
  int master = -1, slave = -1;
  winsize ws{24, 80, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  const int efd = ::eventfd(0, EFD_CLOEXEC);
  Echo echo(efd);
  auto done = std::async(std::launch::async, [&] { return loop::Run(echo, loop::Options{slave, slave}); });
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[4096];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::read(master, buf, sizeof buf) <= 0) return;
    }
  });
  uint64_t n = 0;
  for (auto _ : state) {
    (void)!::write(master, "a", 1);
    (void)!::read(efd, &n, sizeof n);
  }
  (void)!::write(master, "q", 1);
  (void)done.get();
  stop = true;
  drain.join();
  ::close(efd);
  ::close(master);
  ::close(slave);
}
BENCHMARK(BM_KeyToUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The loop's own share of a key: decoding the bytes and handing the key to
// Update, without the pseudo-terminal's wake-ups around it.
void BM_DecodeAndDeliver(benchmark::State& state) {
  const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Echo echo(efd);
  loop::KeyDecoder d;
  std::vector<loop::Key> keys;
  uint64_t n = 0;
  for (auto _ : state) {
    keys.clear();
    d.Feed("\033[A", keys);
    for (const auto& k : keys) benchmark::DoNotOptimize(echo.Update(k));
    (void)!::read(efd, &n, sizeof n);
  }
  ::close(efd);
}
BENCHMARK(BM_DecodeAndDeliver);

// Nanoseconds the process has run on a CPU (all its threads).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns / 1e9;
}

// The demo with a 250 ms tick in tmux; CPU time over 10 s of idling.
void BM_IdleLoopCpu(benchmark::State& state) {
  const std::string socket = "veltra-loop-bench-" + std::to_string(::getpid());
  const std::string pid_file = "/tmp/" + socket + ".pid";
  for (auto _ : state) {
    const std::string start = "tmux -L " + socket +
                              " -f /dev/null new-session -d -x 200 -y 60 '" LOOP_DEMO " --tick 250 --pid-file " +
                              pid_file + "'";
    if (std::system(start.c_str()) != 0) {
      state.SkipWithError("tmux did not start");
      return;
    }
    pid_t pid = 0;
    for (int i = 0; i < 500 && pid == 0; ++i) {
      std::ifstream in(pid_file);
      in >> pid;
      if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = CpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double after = CpuSeconds(pid);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cpu_percent"] = 100.0 * (after - before) / secs;
    (void)std::system(("tmux -L " + socket + " kill-server").c_str());
    std::remove(pid_file.c_str());
  }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

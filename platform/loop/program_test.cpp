/*
 * Exercises Run against a pseudo-terminal. The fixture starts Run on the slave side in a thread of
 * its own, while the test types on the master side and waits for the messages the Recorder has
 * noted. Pty keeps reading the output, so that Run does not block on a full terminal buffer. Tests
 * set the Recorder's init and react before Start, wait for named events rather than sleeping for a
 * guessed time, and type "q" to end the run.
 */
#include "platform/loop/program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veltra::platform::loop {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 30s;  // generous: the machine is shared

struct Note {
  std::string text;
};

// A pseudo-terminal with a thread that keeps its output drained. Asked to
// stop, the thread first reads what is still waiting, so that everything
// written before StopReading is in Output() however late the thread ran.
class Pty {
 public:
  Pty(int cols, int rows) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        // The flag is sampled before the poll. Only if it was already set and an immediate poll
        // then finds nothing is the output complete; looking at it after a timed-out poll could
        // lose bytes written just after the time-out.
        const bool stopping = stop_;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, stopping ? 0 : 50) <= 0) {
          if (stopping) return;
          continue;
        }
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard lock(mu_);
        out_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Pty() {
    StopReading();
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  // May be called repeatedly: after the first join the thread is no longer joinable, so a test,
  // CloseMaster and the destructor can each call it.
  void StopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  // The reader is joined first so that it does not poll a closed descriptor. The -1 keeps the
  // destructor from closing the same number again, when it might belong to another file.
  void CloseMaster() {
    StopReading();
    ::close(master_);
    master_ = -1;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void Resize(int cols, int rows) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // True when line editing and echo are both on. Terminal settings belong to the device, not to
  // one descriptor, so this sees what Run or a child has set.
  bool Canonical() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  bool WaitCanonical(bool want) const {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (Canonical() != want) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  std::string Output() {
    std::lock_guard lock(mu_);
    return out_;
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  std::string out_;
};

// Records every message it gets; what it answers is up to the test.
class Recorder : public Model {
 public:
  // Both are called on Run's thread without a lock, so they must be set before Start.
  std::function<Cmd()> init = [] { return Cmd(); };
  std::function<Cmd(const Msg&)> react = [](const Msg&) { return Cmd(); };

  Cmd Init() override { return init(); }
  // Notes the message as text, then wakes the waiting test, and only afterwards calls react. An
  // event seen by a test therefore does not yet mean that the command it leads to has been
  // scheduled. "q" quits without reaching react.
  Cmd Update(const Msg& m) override {
    std::string e;
    if (const auto* s = m.As<WindowSize>()) e = "size " + std::to_string(s->width) + "x" + std::to_string(s->height);
    if (const auto* k = m.As<Key>()) e = "key " + k->String();
    if (const auto* n = m.As<Note>()) e = n->text;
    {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    }
    cv_.notify_all();
    if (const auto* k = m.As<Key>(); k && k->String() == "q") return Quit();
    return react(m);
  }
  std::string View() override { return "frame"; }

  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until `e` has been recorded.
  bool WaitFor(const std::string& e) {
    std::unique_lock lock(mu_);
    // Searches everything recorded so far, so an event that came before the call counts at once,
    // and a repeated event is satisfied by its first occurrence.
    return cv_.wait_for(lock, kDeadline, [&] { return std::find(events_.begin(), events_.end(), e) != events_.end(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void Start() {
    done_ = std::async(std::launch::async, [this] { return loop::Run(app, Options{pty.slave(), pty.slave()}); });
  }
  Status Finish() {
    if (done_.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "Run did not return";
      // Returning would not help: the destructor of a future from std::async waits for its task,
      // so a Run that hangs would hang the test as well.
      std::abort();
    }
    return done_.get();
  }

  Pty pty{30, 10};
  Recorder app;
  // Declared last and so destroyed first: its destructor waits for Run, which still uses pty and
  // app.
  std::future<Status> done_;
};

TEST_F(ProgramTest, SizeFirstThenKeysThenQuitRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(app.WaitFor("size 30x10"));
  EXPECT_EQ(app.Events().front(), "size 30x10");
  EXPECT_FALSE(pty.Canonical());
  // One write, four keys: two characters, the up arrow (ESC [ A) and byte 3, which is ctrl+c.
  pty.Type("aB\033[A\x03");
  ASSERT_TRUE(app.WaitFor("key ctrl+c"));  // a key, not a signal
  pty.Type("\033");
  ASSERT_TRUE(app.WaitFor("key esc"));  // after the time-out
  // The pseudo-terminal is not this process's controlling terminal, so resizing it sends no
  // SIGWINCH here. The test raises the signal itself, after the new size is set, so that the loop
  // reads 50x20.
  pty.Resize(50, 20);
  ::raise(SIGWINCH);
  ASSERT_TRUE(app.WaitFor("size 50x20"));
  pty.Type("q");
  ASSERT_TRUE(Finish());
  EXPECT_EQ(app.Events(), (std::vector<std::string>{"size 30x10", "key a", "key B", "key up", "key ctrl+c", "key esc",
                                                    "size 50x20", "key q"}));
  EXPECT_TRUE(pty.Canonical());
  pty.StopReading();
  const std::string out = pty.Output();
  EXPECT_NE(out.find("\033[?1049h"), std::string::npos);
  EXPECT_NE(out.find("frame"), std::string::npos);
  EXPECT_NE(out.rfind("\033[?1049l"), std::string::npos);
}

TEST_F(ProgramTest, TimersFireInOrderAndLongCommandsStarveNothing) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  app.init = [released] {
    const auto tick = [](std::string name) { return [name](auto) { return Note{name}; }; };
    // Given out of order on purpose. The two 100 ms ticks must fire in the order they were
    // scheduled, t100 before t100b.
    return Batch(Tick("t300", 300ms, tick("t300")), Tick("t100", 100ms, tick("t100")),
                 Tick("t100b", 100ms, tick("t100b")), Tick("t200", 200ms, tick("t200")),
                 Do("long",
                    [released] {
                      released.wait();
                      return Note{"long"};
                    }),
                 Do("quick", [] { return Note{"quick"}; }));
  };
  Start();
  ASSERT_TRUE(app.WaitFor("t300"));
  ASSERT_TRUE(app.WaitFor("quick"));
  std::vector<std::string> ticks;
  // "long" is still blocked on the promise here, so the arrival of "quick" and all four ticks
  // shows that it holds up neither the loop nor other commands.
  for (const auto& e : app.Events()) {
    if (e[0] == 't') ticks.push_back(e);
    EXPECT_NE(e, "long");
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"t100", "t100b", "t200", "t300"}));
  release.set_value();
  ASSERT_TRUE(app.WaitFor("long"));
  pty.Type("q");
  EXPECT_TRUE(Finish());
}

// Puts a socket that never becomes readable where the inbox's wake-up
// descriptor (the process's one eventfd) was, so that the workers' answers
// wake nobody; false when there is not exactly one eventfd to replace.
bool SilenceTheInboxWakeUp() {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone) == "anon_inode:[eventfd]")
      found.push_back(std::stoi(entry.path().filename().string()));
  }
  // With several eventfds there is no telling which one is the inbox's.
  if (found.size() != 1) return false;
  const int quiet = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (quiet < 0) return false;
  // dup2 puts the socket under the eventfd's number, so the loop goes on polling that number
  // without noticing the change.
  const bool swapped = ::dup2(quiet, found.front()) == found.front();
  ::close(quiet);
  return swapped;
}

TEST_F(ProgramTest, AnAnswerWhoseWakeUpWasLostComesWithTheNextTick) {
  std::atomic<bool> silenced{false};
  const auto tick = [] { return Tick("tick", 20ms, [](auto) { return Note{"tick"}; }); };
  app.init = [&] {
    // Init runs on Run's thread after the inbox is made and before any command is submitted, so
    // the swap comes ahead of the answer.
    silenced = SilenceTheInboxWakeUp();
    return Batch(tick(), Do("answer", [] { return Note{"answer"}; }));
  };
  app.react = [&](const Msg& m) -> Cmd {
    const auto* n = m.As<Note>();
    // Each tick asks for the next, so the loop keeps waking every 20 ms however late the worker
    // answers.
    return n && n->text == "tick" ? tick() : Cmd();
  };
  Start();
  ASSERT_TRUE(app.WaitFor("tick"));
  ASSERT_TRUE(silenced);
  EXPECT_TRUE(app.WaitFor("answer"));
  pty.Type("q");
  EXPECT_TRUE(Finish());
}

TEST_F(ProgramTest, HandsTheTerminalToAProgramAndTakesItBack) {
  app.react = [](const Msg& m) -> Cmd {
    const auto* k = m.As<Key>();
    if (!k) return {};
    const auto answer = [](Status s) { return Note{s ? "exec ok" : "exec " + s.error().text}; };
    // The child waits in `read` for a line, which keeps the hand-over open while the test checks
    // the terminal mode and types.
    if (k->String() == "x") return Exec("read", {"sh", "-c", "read x; echo got:$x"}, answer);
    if (k->String() == "f") return Exec("fail", {"sh", "-c", "exit 3"}, answer);
    if (k->String() == "n") return Exec("none", {"/nonexistent/veltra-program"}, answer);
    if (k->String() == "s") return Suspend("pin", [] { return Note{"suspended"}; });
    return {};
  };
  Start();
  ASSERT_TRUE(app.WaitFor("size 30x10"));
  pty.Type("x");
  // The terminal is cooked while the child has it; what is typed is the
  // child's, not the loop's.
  ASSERT_TRUE(pty.WaitCanonical(true));
  pty.Type("secret\n");
  ASSERT_TRUE(app.WaitFor("exec ok"));
  EXPECT_FALSE(pty.Canonical());
  pty.Type("f");
  ASSERT_TRUE(app.WaitFor("exec exit status 3"));
  pty.Type("n");
  ASSERT_TRUE(app.WaitFor("exec start /nonexistent/veltra-program: No such file or directory"));
  pty.Type("s");
  ASSERT_TRUE(app.WaitFor("suspended"));
  pty.Type("q");
  ASSERT_TRUE(Finish());
  const auto events = app.Events();
  // Letters of "secret" that the loop must not have seen. "s" is left out because the test types
  // it later to suspend.
  for (const char* typed : {"key e", "key c", "key r", "key t"}) {
    EXPECT_EQ(std::find(events.begin(), events.end(), typed), events.end()) << typed;
  }
  // Each hand-over ends with a fresh size, then the answer.
  const auto at = std::find(events.begin(), events.end(), "exec ok");
  ASSERT_NE(at, events.begin());
  EXPECT_EQ(*(at - 1), "size 30x10");
  pty.StopReading();
  // The "got:" prefix tells the child's own output from the terminal's echo of the typed line.
  EXPECT_NE(pty.Output().find("got:secret"), std::string::npos);
}

TEST_F(ProgramTest, ALostTerminalEndsRunWithAnError) {
  Start();
  ASSERT_TRUE(app.WaitFor("size 30x10"));
  pty.CloseMaster();
  const Status st = Finish();
  ASSERT_FALSE(st);
  // Whichever the loop does first on the lost terminal, a read or a redraw,
  // fails and ends the run with its reason.
  const std::string& text = st.error().text;
  EXPECT_TRUE(text.starts_with("read the terminal: ") || text.starts_with("write to the terminal: ")) << text;
}

TEST(RunTest, NotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Recorder app;
  // A pipe's ends are valid descriptors, so the refusal comes from the terminal check and not from
  // bad numbers. It comes before the loop starts, so Run can be called on the test's own thread.
  const Status st = loop::Run(app, Options{fds[0], fds[1]});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "the input is not a terminal");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace veltra::platform::loop

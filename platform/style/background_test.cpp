/*
 * Tests the background verdict at three levels: the text parsers alone, the query over a
 * pseudo-terminal, and the stored answer. For the query, a helper thread plays the terminal at the
 * master end while the code under test talks to the slave end. Each thread is joined before its
 * terminal is closed, since it uses the descriptors.
 */
#include "platform/style/background.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace veltra::platform::style {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundTest, RepliesAndHints) {
  EXPECT_EQ(DarkFromReply("\033]11;rgb:0000/0000/0000\a"), true);
  EXPECT_EQ(DarkFromReply("\033]11;rgb:ffff/ffff/ffff\033\\"), false);
  EXPECT_EQ(DarkFromReply("junk\033]11;rgb:fd/f6/e3\a\033[?62;22c"), false);  // two-digit components
  EXPECT_EQ(DarkFromReply("\033]11;rgb:1a1a/1d1d/2020\a"), true);
  for (const char* bad : {"", "\033[?62c", "\033]11;rgb:ffff/ffff\a", "\033]11;rgb:ffff/ffff/ffff",
                          "\033]11;rgb:xx/00/00\a", "\033]11;rgb:fffff/0/0\a"}) {
    // This checks for an empty optional: one that holds false would convert to true and fail here.
    // The inputs include a missing component, a missing terminator and a five-digit component.
    EXPECT_FALSE(DarkFromReply(bad)) << bad;
  }
  EXPECT_EQ(DarkFromColorFgBg("15;0"), true);
  EXPECT_EQ(DarkFromColorFgBg("0;15"), false);
  EXPECT_EQ(DarkFromColorFgBg("0;default;7"), false);
  EXPECT_EQ(DarkFromColorFgBg("7;8"), true);
  EXPECT_FALSE(DarkFromColorFgBg("15"));
  EXPECT_FALSE(DarkFromColorFgBg("15;x"));
}

// A pseudo-terminal whose far end answers the query as a terminal would.
struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Waits for the query, then writes `answer` (if any).
  std::thread Answer(std::string answer) {
    // The thread keeps a pointer to this object, so the caller must join it before the Pty goes
    // out of scope.
    return std::thread([this, answer] {
      std::string got;
      char buf[64];
      // The attributes request is the end of the query, so seeing it means that the whole question
      // has arrived and the input mode is already changed.
      while (got.find("\033[c") == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        // The ten-second limit lets the thread end, and the join return, even if no query comes.
        if (::poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        got.append(buf, static_cast<size_t>(n));
      }
      if (!answer.empty()) (void)!::write(master, answer.data(), answer.size());
    });
  }
};

TEST(BackgroundTest, AsksTheTerminal) {
  {
    Pty pty;
    auto t = pty.Answer("\033]11;rgb:ffff/ffff/ffff\a\033[?62;22c");
    EXPECT_EQ(QueryDarkBackground(pty.slave, pty.slave, 10s), false);
    t.join();
  }
  {
    // Only the attributes come back: no verdict, and no wait for the time-out.
    Pty pty;
    auto t = pty.Answer("\033[?1;2c");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryDarkBackground(pty.slave, pty.slave, 20s), std::nullopt);
    // The bound lies well below the 20-second time-out, so waiting it out would fail, while a slow
    // machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    t.join();
  }
  {
    // A terminal that never answers: the time-out ends the question.
    Pty pty;
    auto t = pty.Answer("");
    EXPECT_EQ(QueryDarkBackground(pty.slave, pty.slave, 50ms), std::nullopt);
    t.join();
  }
  // An invalid descriptor is not a terminal, so the query gives up before changing or writing
  // anything.
  EXPECT_EQ(QueryDarkBackground(-1, -1, 10ms), std::nullopt);
}

TEST(BackgroundTest, AnswerIsKept) {
  // Setting a value first means that detection never runs here, so the result does not depend on
  // the terminal running the test.
  SetDarkBackground(false);
  EXPECT_FALSE(HasDarkBackground());
  SetDarkBackground(true);
  EXPECT_TRUE(HasDarkBackground());
}

}  // namespace
}  // namespace veltra::platform::style

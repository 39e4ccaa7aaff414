/*
 * Compares the exact bytes a Renderer returns for a run of frames. The calls within a test share
 * one renderer, so each expected string depends on the frames drawn before it, and reordering the
 * calls would change the results.
 */
#include "platform/loop/renderer.h"

#include <string>

#include <gtest/gtest.h>

namespace veltra::platform::loop {
namespace {

const std::string kSyncOn = "\033[?2026h";
const std::string kSyncOff = "\033[?2026l";
const std::string kClear = "\033[0m\033[H\033[2J";
const std::string kEol = "\033[0m\033[K";

// Rows count from 1. A full-width line ends in a style reset alone, since erasing from a cursor
// still on the last column would wipe that cell.
std::string At(int row, const std::string& text, bool full_width = false) {
  return "\033[" + std::to_string(row) + ";1H" + text + (full_width ? "\033[0m" : kEol);
}

TEST(RendererTest, RedrawsOnlyChangedLines) {
  Renderer r;
  EXPECT_EQ(r.Frame("one\ntwo\nthree", 10, 5),
            kSyncOn + kClear + At(1, "one") + At(2, "two") + At(3, "three") + kSyncOff);
  EXPECT_EQ(r.Frame("one\ntwo\nthree", 10, 5), "");  // unchanged: nothing at all
  EXPECT_EQ(r.Frame("one\n2\nthree", 10, 5), kSyncOn + At(2, "2") + kSyncOff);
  EXPECT_EQ(r.Frame("one", 10, 5), kSyncOn + At(2, "") + At(3, "") + kSyncOff);  // lines gone are cleared
  r.Invalidate();
  EXPECT_EQ(r.Frame("one", 10, 5), kSyncOn + kClear + At(1, "one") + kSyncOff);
  EXPECT_EQ(r.Frame("one", 12, 5), kSyncOn + kClear + At(1, "one") + kSyncOff);  // a new size redraws all
}

TEST(RendererTest, NeverWiderOrTallerThanTheTerminal) {
  // At 4 columns 日本語 would need 6 cells, so two characters fill the row; of the six lines only 3
  // fit.
  Renderer r;
  // Cut by cells with the style closed; a full-width line gets no clear.
  EXPECT_EQ(r.Frame("\033[1mabcdefgh\033[0m\n日本語\n1\n2\n3\n4", 4, 3),
            kSyncOn + kClear + At(1, "\033[1mabcd\033[0m", true) + At(2, "日本", true) + At(3, "1") + kSyncOff);
  Renderer tiny;
  EXPECT_EQ(tiny.Frame("veltra\nvpn", 1, 1), kSyncOn + kClear + At(1, "v", true) + kSyncOff);
  Renderer none;
  EXPECT_EQ(none.Frame("x", 0, 0), kSyncOn + kClear + kSyncOff);
}

}  // namespace
}  // namespace veltra::platform::loop

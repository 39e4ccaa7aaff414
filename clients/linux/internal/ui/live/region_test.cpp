#include "ui/live/region.h"

#include <clocale>
#include <cwchar>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/live/recorder_testing.h"
#include "ui/restore.h"

namespace veltra::live {
namespace {

using testing::EraseBlock;
using testing::Pipe;
using testing::Recorder;
using testing::Terminal;

constexpr std::string_view kHide = "\033[?25l";
constexpr std::string_view kShow = "\033[?25h";

std::string Row(std::string_view text) { return "\r\033[2K" + std::string(text) + "\r\n"; }

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetColorEnabled(false); }
  std::shared_ptr<Recorder> out = std::make_shared<Recorder>();
};

TEST_F(RegionTest, FramesAreExactAndOneWriteEach) {
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({"a", "b", "c", "d", "e"});
  EXPECT_EQ(out->Last(), std::string(kHide) + Row("a") + Row("b") + Row("c") + Row("d") + Row("e"));
  // Shrinking erases the stale rows in the same write.
  r->Set({"x", "y", "z"});
  EXPECT_EQ(out->Last(), "\033[5A" + Row("x") + Row("y") + Row("z") + "\033[0J");
  // An empty frame moves up, erases and draws nothing; the next frame then
  // starts where the cursor stands.
  r->Set({});
  EXPECT_EQ(out->Last(), "\033[3A\033[0J");
  r->Set({"q"});
  EXPECT_EQ(out->Last(), Row("q"));
  EXPECT_EQ(out->Count(), 4u);
}

TEST_F(RegionTest, CommitPrintsAboveAndRedrawsBelow) {
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({"live 1", "live 2"});
  out->Clear();
  const std::string long_line(200, 'w');  // committed text is not cut
  r->Commit({"first", long_line});
  ASSERT_EQ(out->Count(), 2u);
  EXPECT_EQ(out->Writes()[0], EraseBlock(2) + "first\r\n" + long_line + "\r\n");
  EXPECT_EQ(out->Writes()[1], Row("live 1") + Row("live 2"));
  out->Clear();
  r->Commit({});
  EXPECT_EQ(out->Count(), 0u);
}

TEST_F(RegionTest, LinesBudgetFollowsHeight) {
  struct Case {
    int height;
    size_t drawn;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {24, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    auto rec = std::make_shared<Recorder>();
    auto r = NewRegion(rec, Terminal(80, c.height));
    r->Set(Numbered(30));
    std::string want(kHide);
    for (size_t i = 1; i <= c.drawn; ++i) want += Row("line " + std::to_string(i));
    EXPECT_EQ(rec->Last(), want);
    // Committing on close keeps every line, uncut and unlimited.
    r->CloseAndCommit();
    std::string kept = EraseBlock(static_cast<int>(c.drawn));
    for (const auto& l : Numbered(30)) kept += l + "\r\n";
    EXPECT_EQ(rec->Last(), kept + std::string(kShow));
  }
}

TEST_F(RegionTest, LongLinesAreCutOneShortOfTheWidth) {
  auto r = NewRegion(out, Terminal(10, 24));
  r->Set({"abcdefghijklmnop", "short"});
  EXPECT_EQ(out->Last(), std::string(kHide) + Row("abcdefghi") + Row("short"));
  // A style left open by the cut is closed.
  ui::SetColorEnabled(true);
  r->Set({ui::Colored(ui::Brand, "abcdefghijkl")});
  EXPECT_EQ(out->Last(), "\033[2A" + Row(std::string(ui::Brand) + "abcdefghi\033[0m") + "\033[0J");
}

TEST_F(RegionTest, CloseAndCloseAndCommit) {
  {  // never drawn: a lone CR, and the cursor was never hidden
    auto r = NewRegion(out, Terminal(80, 24));
    r->Close();
    EXPECT_EQ(out->All(), "\r");
  }
  out->Clear();
  {
    auto r = NewRegion(out, Terminal(80, 24));
    r->Set({"a", "b"});
    r->Close();
    EXPECT_EQ(out->Last(), EraseBlock(2) + std::string(kShow));
    // Closed for good: nothing is drawn, commits print plain lines, and a
    // second close or a restore does nothing.
    const size_t n = out->Count();
    r->Set({"c"});
    r->Close();
    r->CloseAndCommit();
    ui::Restore();
    EXPECT_EQ(out->Count(), n);
    r->Commit({"after"});
    EXPECT_EQ(out->Last(), "after\n");
  }
}

TEST_F(RegionTest, DroppingAnOpenRegionLeavesItsLines) {
  NewRegion(out, Terminal(80, 24))->Set({"kept"});
  EXPECT_EQ(out->Last(), EraseBlock(1) + "kept\r\n" + std::string(kShow));
}

TEST_F(RegionTest, RestoreLeavesTheLinesOnScreen) {
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({"step one", "step two"});
  ui::Restore();
  EXPECT_EQ(out->Last(), EraseBlock(2) + "step one\r\nstep two\r\n" + std::string(kShow));
  r->Set({"ignored"});
  EXPECT_EQ(out->Last(), EraseBlock(2) + "step one\r\nstep two\r\n" + std::string(kShow));
}

TEST_F(RegionTest, ResizeRedrawsBelowTheOldFrame) {
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({"abcdefghijklmnopqrstuvwxyz0123456789abcdefghij", "b"});
  out->Clear();
  r->OnResize(Pipe());  // not a terminal: ignored
  EXPECT_EQ(out->Count(), 0u);
  EXPECT_EQ(r->Caps().width, 80);
  r->OnResize(Terminal(40, 24));
  ASSERT_EQ(out->Count(), 2u);
  EXPECT_EQ(out->Writes()[0], "\r\033[0J");
  EXPECT_EQ(out->Writes()[1], Row("abcdefghijklmnopqrstuvwxyz0123456789abc") + Row("b"));
  EXPECT_EQ(r->Caps().width, 40);
}

TEST_F(RegionTest, PlainRegionOnlyPrintsCommittedLines) {
  auto r = NewRegion(out, Pipe());
  EXPECT_TRUE(r->Plain());
  r->Set({"live"});
  r->Commit({});
  EXPECT_EQ(out->Count(), 0u);
  r->Commit({"one", "two"});
  EXPECT_EQ(out->All(), "one\ntwo\n");
  r->CloseAndCommit();  // live lines are never kept in plain mode
  EXPECT_EQ(out->All(), "one\ntwo\n");
}

// Terminal cells of a drawn row, measured with the C library's wcwidth
// rather than the code under test.
int Cells(std::string_view row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\033' && i + 1 < row.size() && row[i + 1] == '[') {
      i += 2;
      while (i < row.size() && !(row[i] >= 0x40 && row[i] <= 0x7E)) ++i;
      continue;
    }
    if (row[i] == '\r') continue;
    text += row[i];
  }
  std::mbstate_t st{};
  int cells = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    wchar_t wc;
    size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      st = {};
      ++cells;
      ++p;
      continue;
    }
    if (n == 0) n = 1;
    const int w = ::wcwidth(wc);
    cells += w < 0 ? 1 : w;
    p += n;
  }
  return cells;
}

int WidestRow(const std::string& frame) {
  int widest = 0;
  size_t start = 0;
  for (size_t nl; (nl = frame.find("\r\n", start)) != std::string::npos; start = nl + 2) {
    widest = std::max(widest, Cells(std::string_view(frame).substr(start, nl - start)));
  }
  return widest;
}

const std::vector<std::string> kHostile = {
    "日本語のテキストがとても長く続いています日本語のテキスト",
    "e\u0301e\u0301e\u0301 combining marks do not take a cell e\u0301e\u0301e\u0301e\u0301",
    "\xff\xfe\xc3 invalid \xe2\x82 bytes \xf0\x9f everywhere \xff\xff\xff\xff\xff\xff\xff\xff\xff",
    "tabs\tand\tmore\ttabs\tand\tmore\ttabs",
    "mixed ascii 漢字 and emoji \U0001F600\U0001F600\U0001F600\U0001F600 to the end",
    std::string(300, 'x'),
};

TEST(FitColumnsTest, CutsByCells) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Case {
    std::string line;
    int columns;
    std::string want;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"abc", 4, "abc"},
      {"日本語", 5, "日本"},
      {"日本語", 6, "日本語"},
      {"e\u0301tude", 2, "e\u0301t"},
      {"\xff\xff\xff", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"abc", 0, ""},
      {"abc", -3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FitColumns(c.line, c.columns), c.want);
  }
}

// A live row must stay one terminal row: a line feed, a carriage return or
// a cursor-moving escape inside it (an error text with several lines, a
// name from the network) would put the cursor-up count of the next frame
// off. They are shown as replacement characters; SGR styles and tabs stay.
TEST_F(RegionTest, ControlCharactersCannotMoveTheCursor) {
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({"exit status 1:\nline two\r\033[5Aup\x7f\u0085!", "\033[1mbold\033[0m\tok"});
  const std::string bad = "\xEF\xBF\xBD";
  EXPECT_EQ(out->Last(), std::string(kHide) +
                             Row("exit status 1:" + bad + "line two" + bad + bad + "[5Aup" + bad + bad + "!") +
                             Row("\033[1mbold\033[0m\tok"));
  r->Set({"a\nb"});
  EXPECT_EQ(out->Last(), "\033[2A" + Row("a" + bad + "b") + "\033[0J");
  // The cut counts each replacement as one cell.
  r->OnResize(Terminal(4, 24));
  EXPECT_EQ(out->Last(), Row("a" + bad + "b"));
  r->Set({"ab\n\ncd"});
  EXPECT_EQ(out->Last(), "\033[1A" + Row("ab" + bad));
}

// Bytes that are not UTF-8 (a raw 0x9B is a CSI to a terminal reading
// 8-bit controls) are replaced too, in live rows and in committed lines,
// plain or not, whether or not the row is cut.
TEST_F(RegionTest, InvalidBytesAreReplacedEverywhere) {
  const std::string bad = "\xEF\xBF\xBD";
  const std::string hostile =
      "srv \x9b"
      "2J \xff\xc3 caf\xc3\xa9";
  const std::string shown = "srv " + bad + "2J " + bad + bad + " caf\xc3\xa9";
  auto r = NewRegion(out, Terminal(80, 24));
  r->Set({hostile});
  EXPECT_EQ(out->Last(), std::string(kHide) + Row(shown));
  r->Commit({hostile + "\x1b]0;t\x07"});
  EXPECT_EQ(out->Writes()[out->Count() - 2], EraseBlock(1) + shown + bad + "]0;t" + bad + "\r\n");
  auto plain = std::make_shared<Recorder>();
  auto p = NewRegion(plain, Pipe());
  p->Commit({hostile});
  EXPECT_EQ(plain->Last(), shown + "\n");
}

TEST_F(RegionTest, HostileTextNeverOutgrowsTheTerminal) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int width : {1, 2, 10, 40, 80}) {
    for (int height : {1, 3, 24}) {
      SCOPED_TRACE(fmt::format("{}x{}", width, height));
      auto rec = std::make_shared<Recorder>();
      auto r = NewRegion(rec, Terminal(width, height, true));
      r->Set(kHostile);
      EXPECT_LE(WidestRow(rec->Last()), std::max(0, width - 1));
      r->Close();
      EXPECT_NE(rec->Last().find(kShow), std::string::npos);
    }
  }
}

TEST_F(RegionTest, ResizeStormWhileDrawing) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  auto r = NewRegion(out, Terminal(80, 24, true));
  std::atomic<bool> done{false};
  std::thread storm([&] {
    std::mt19937 rng(7);
    while (!done) {
      r->OnResize(Terminal(static_cast<int>(rng() % 120) + 1, static_cast<int>(rng() % 30) + 1, true));
    }
  });
  std::thread committer([&] {
    for (int i = 0; i < 200; ++i) r->Commit({"committed " + std::to_string(i)});
  });
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> lines(kHostile.begin(), kHostile.begin() + (i % kHostile.size()));
    r->Set(lines);
  }
  committer.join();
  done = true;
  storm.join();
  r->OnResize(Terminal(30, 10, true));
  r->Set(kHostile);
  EXPECT_LE(WidestRow(out->Last()), 29);
  for (const auto& w : out->Writes()) {
    if (w.find("committed") == std::string::npos) {
      EXPECT_LE(WidestRow(w), 119);
    }
  }
  r->CloseAndCommit();
  EXPECT_TRUE(out->Last().ends_with(kShow));
}

}  // namespace
}  // namespace veltra::live

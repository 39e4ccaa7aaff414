/*
 * Breaks one styled line into pieces that fit a width in cells. wrapLine scans the bytes into
 * units, gathers them into a word until a blank, and hands each word with its width to Wrapper.
 * Wrapper fills the current piece and remembers which styles are open, so that Break can close
 * them and start the next piece with them. Done must come last, as it moves the pieces out.
 */
#include "ui/tui/kit/wrap.h"

#include "platform/cells/width.h"

namespace veltra::tui {

namespace cells = platform::cells;

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// One piece of a word: an escape sequence (no cells) or one character.
struct Unit {
  std::string_view bytes;
  int width = 0;
  // Marks a style escape; only these are recorded in active_ and repeated after a break.
  bool sgr = false;
};

size_t runeLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A stray byte
  // counts as 1, so the scan always moves on.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  return i + n <= s.size() ? n : s.size() - i;
}

class Wrapper {
 public:
  explicit Wrapper(int width) : width_(width) {}

  void Word(const std::vector<Unit>& word, int w) {
    if (word.empty()) return;
    if (lineW_ > 0 && lineW_ + 1 + w <= width_) {
      line_ += ' ';
      ++lineW_;
    } else if (lineW_ > 0) {
      Break();
    }
    for (const Unit& u : word) {
      // Units of no width never cause a break and so stay with the cell before them. The lineW_ >
      // 0 test keeps a character wider than the whole line from leaving an empty piece in front of
      // it.
      if (u.width > 0 && lineW_ + u.width > width_ && lineW_ > 0) Break();
      Append(u);
    }
  }

  std::vector<std::string> Done() {
    // A line of blanks alone yields no word; it still gives one empty piece.
    if (!line_.empty() || out_.empty()) out_.push_back(line_);
    return std::move(out_);
  }

 private:
  void Append(const Unit& u) {
    line_ += u.bytes;
    lineW_ += u.width;
    if (!u.sgr) return;
    if (cells::IsReset(u.bytes)) {
      active_.clear();
    } else {
      active_ += u.bytes;
    }
  }

  void Break() {
    if (!active_.empty()) line_ += kReset;
    out_.push_back(std::move(line_));
    line_ = active_;
    lineW_ = 0;
  }

  int width_;
  std::vector<std::string> out_;
  std::string line_;
  int lineW_ = 0;
  std::string active_;  // the styles open at the end of the line so far
};

}  // namespace

std::vector<std::string> wrapLine(std::string_view line, int width) {
  if (width < 1 || cells::Width(line) <= width) return {std::string(line)};
  Wrapper w(width);
  std::vector<Unit> word;
  int wordW = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (const size_t esc = cells::EscapeLength(line, i); esc > 0) {
      word.push_back({line.substr(i, esc), 0, cells::SgrLength(line, i) == esc});
      i += esc;
      continue;
    }
    if (line[i] == ' ') {
      w.Word(word, wordW);
      word.clear();
      wordW = 0;
      ++i;
      continue;
    }
    const size_t n = runeLength(line, i);
    const std::string_view rune = line.substr(i, n);
    const int cw = cells::Width(rune);
    word.push_back({rune, cw, false});
    wordW += cw;
    i += n;
  }
  w.Word(word, wordW);
  return w.Done();
}

}  // namespace veltra::tui

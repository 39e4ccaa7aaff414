/*
 * Measures, pads, cuts, joins and wraps text in terminal cells while leaving escape sequences in
 * place. The multi-line helpers split at newlines, work on each line through the cells functions
 * and join the results. Wrap scans one line into escapes, runs of blanks and words and feeds them
 * in order to a Wrapper, which holds blanks back until the next word shows whether they fit.
 */
#include "platform/style/layout.h"

#include <algorithm>

#include "platform/cells/utf8.h"
#include "platform/cells/width.h"

namespace veltra::platform::style {

namespace {

constexpr std::string_view kSgrReset = "\033[0m";

// Whether a style is still on at the end of the text.
bool EndsOpen(std::string_view s) {
  bool open = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (const size_t n = cells::SgrLength(s, i)) {
      // The last SGR sequence decides: anything but a reset leaves the text open.
      open = !cells::IsReset(s.substr(i, n));
      i += n - 1;
    }
  }
  return open;
}

// Builds wrapped lines, remembering the styles in force so that a break
// closes them and the next line opens them again.
class Wrapper {
 public:
  explicit Wrapper(int w) : w_(w) {}

  // An escape that follows held blanks waits with them and is dropped with them at a break. By
  // then active_ has recorded it, so Break still opens the next line in the right state.
  void Escape(std::string_view seq) {
    if (cells::SgrLength(seq, 0) == seq.size()) {
      if (cells::IsReset(seq)) {
        active_.clear();
      } else {
        // Sequences add up, since red followed by bold must bring back both after a break.
        active_.append(seq);
      }
    }
    (gap_w_ > 0 ? gap_ : cur_).append(seq);
  }

  void Blanks(std::string_view run) {
    gap_.append(run);
    gap_w_ += static_cast<int>(run.size());
  }

  void Word(std::string_view word) {
    int ww = cells::Width(word);
    // Leading blanks stay only on the first line.
    if ((used_ > 0 || first_) && used_ + gap_w_ + ww <= w_) {
      // Held blanks count towards the fit: in 10 cells "the quick" takes 3 + 1 + 5 = 9, while
      // "brown" after it would need 15.
      Place(word, ww);
      return;
    }
    // With nothing placed yet, a break would emit a line without text.
    if (used_ > 0) Break();
    gap_.clear();
    gap_w_ = 0;
    while (ww > w_) {
      // At most w cells, but at least one character so the loop ends.
      size_t take = 0;
      int taken = 0;
      while (take < word.size()) {
        char32_t cp = 0;
        size_t n = cells::DecodeRune(word, take, cp);
        // A byte that does not decode counts as one cell and one byte, so the scan still advances.
        const int c = n ? cells::RuneCells(cp) : 1;
        if (n == 0) n = 1;
        // At 5 cells 日本 takes 4 and 語 would make 6, so the piece ends one cell short.
        if (taken + c > w_ && take > 0) break;
        taken += c;
        take += n;
      }
      Place(word.substr(0, take), taken);
      word.remove_prefix(take);
      if (word.empty()) return;
      Break();
      ww = cells::Width(word);
    }
    Place(word, ww);
  }

  std::vector<std::string> Finish() {
    // Trailing blanks stay if they fit on the last line and are dropped otherwise.
    if (used_ + gap_w_ <= w_) cur_.append(gap_);
    if (EndsOpen(cur_)) cur_.append(kSgrReset);
    lines_.push_back(std::move(cur_));
    return std::move(lines_);
  }

 private:
  void Place(std::string_view word, int ww) {
    cur_.append(gap_);
    used_ += gap_w_ + ww;
    gap_.clear();
    gap_w_ = 0;
    cur_.append(word);
  }

  void Break() {
    if (EndsOpen(cur_)) cur_.append(kSgrReset);
    lines_.push_back(std::move(cur_));
    // The replayed escapes take no cells, so used_ restarts at 0.
    cur_ = active_;
    used_ = 0;
    first_ = false;
    gap_.clear();
    gap_w_ = 0;
  }

  const int w_;
  std::vector<std::string> lines_;
  std::string cur_;
  std::string gap_;  // blanks (and escapes among them) not yet placed
  std::string active_;
  int used_ = 0;
  int gap_w_ = 0;
  bool first_ = true;
};

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    out.emplace_back(text.substr(start, nl - start));
  }
  // What follows the last newline is a line too, even if empty: "a\n" gives two lines, which
  // agrees with Height.
  out.emplace_back(text.substr(start));
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

int Width(std::string_view text) {
  int widest = 0;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    // On the last line nl is npos, and substr clamps the huge length to the rest of the text.
    widest = std::max(widest, cells::Width(text.substr(start, nl - start)));
    if (nl == std::string_view::npos) return widest;
    start = nl + 1;
  }
}

int Height(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

std::string Truncate(std::string_view text, int n) {
  auto lines = SplitLines(text);
  for (auto& l : lines) l = cells::Cut(l, n);
  return JoinLines(lines);
}

std::string PadRight(std::string_view text, int n) {
  auto lines = SplitLines(text);
  for (auto& l : lines) l = cells::Pad(l, n);
  return JoinLines(lines);
}

std::string Center(std::string_view line, int w) {
  const int lw = cells::Width(line);
  if (lw >= w) return std::string(line);
  // Division rounds down: 2 cells in 5 leave 3 spare, 1 to the left and 2 to the right.
  const int left = (w - lw) / 2;
  std::string out(static_cast<size_t>(left), ' ');
  out.append(line);
  out.append(static_cast<size_t>(w - lw - left), ' ');
  return out;
}

std::string JoinHorizontal(const std::vector<std::string>& blocks) {
  std::vector<std::vector<std::string>> split;
  std::vector<int> widths;
  size_t rows = 0;
  for (const auto& b : blocks) {
    split.push_back(SplitLines(b));
    widths.push_back(Width(b));
    rows = std::max(rows, split.back().size());
  }
  std::vector<std::string> out(rows);
  for (size_t i = 0; i < split.size(); ++i) {
    for (size_t r = 0; r < rows; ++r) {
      // Each block fills its full width in every row, so the next block starts in the same column
      // throughout.
      out[r] +=
          r < split[i].size() ? cells::Pad(split[i][r], widths[i]) : std::string(static_cast<size_t>(widths[i]), ' ');
    }
  }
  return JoinLines(out);
}

std::vector<std::string> Wrap(std::string_view line, int w) {
  // A line that already fits is returned as it is, with no reset added even if a style is still
  // open at its end.
  if (w < 1 || cells::Width(line) <= w) return {std::string(line)};
  Wrapper out(w);
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\033') {
      const size_t n = cells::EscapeLength(line, i);
      out.Escape(line.substr(i, n));
      i += n;
    } else if (line[i] == ' ') {
      size_t j = i;
      while (j < line.size() && line[j] == ' ') ++j;
      out.Blanks(line.substr(i, j - i));
      i = j;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\033') ++j;
      out.Word(line.substr(i, j - i));
      i = j;
    }
  }
  return out.Finish();
}

}  // namespace veltra::platform::style

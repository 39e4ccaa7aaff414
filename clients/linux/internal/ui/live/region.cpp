#include "ui/live/region.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/cells/utf8.h"
#include "platform/cells/width.h"
#include "ui/restore.h"

namespace veltra::live {

namespace {

constexpr std::string_view kHideCursor = "\033[?25l";
constexpr std::string_view kShowCursor = "\033[?25h";
constexpr std::string_view kEraseLine = "\033[2K";
constexpr std::string_view kEraseDown = "\033[0J";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Control characters other than a tab (C0, DEL, C1, and an ESC that does
// not start a style) would move the cursor or scroll: one of them inside a
// live row breaks the cursor-up count of the next frame. A byte that is not
// UTF-8 is no better: a terminal reading 8-bit controls takes 0x9B for a
// CSI. Each becomes a replacement character; styles, tabs and valid text
// stay as they are.
std::string SafeRow(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    if (size_t n = platform::cells::SgrLength(line, i)) {
      out.append(line.substr(i, n));
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        out.append(kReplacement);
      } else {
        out.push_back(line[i]);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = platform::cells::DecodeRune(line, i, cp);
    if (n == 0 || cp < 0xA0) {
      out.append(kReplacement);  // not UTF-8, or a C1 control (U+0080 to U+009F)
      i += n == 0 ? 1 : n;
    } else {
      out.append(line.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string FitColumns(std::string_view raw, int columns) {
  if (columns < 1) return {};
  return platform::cells::Cut(SafeRow(raw), columns);
}

Region::Region(Output out, ui::Caps caps) : out_(std::move(out)), caps_(caps), plain_(!caps.interactive) {}

// An owner that drops its region without closing it still gets its lines
// left on screen and the cursor back.
Region::~Region() { CloseAndCommit(); }

std::shared_ptr<Region> NewRegion(Output out, ui::Caps caps) {
  auto r = std::make_shared<Region>(std::move(out), caps);
  if (r->plain_) return r;
  std::weak_ptr<Region> weak = r;
  auto stop = ui::OnResize([weak](ui::Caps c) {
    if (auto s = weak.lock()) s->OnResize(c);
  });
  auto unregister = ui::RegisterRestore([weak] {
    if (auto s = weak.lock()) s->CloseAndCommit();
  });
  std::lock_guard lock(r->mu_);
  r->stop_resize_ = std::move(stop);
  r->unregister_ = std::move(unregister);
  return r;
}

ui::Caps Region::Caps() const {
  std::lock_guard lock(mu_);
  return caps_;
}

int Region::Budget() const { return std::max(1, caps_.height - 2); }

void Region::Draw() {
  std::string frame;
  if (!cursor_off_) {
    frame += kHideCursor;
    cursor_off_ = true;
  }
  if (rendered_ > 0) frame += fmt::format("\033[{}A", rendered_);
  const int n = std::min(static_cast<int>(lines_.size()), Budget());
  // One column short of the width: a line that reaches the last column
  // makes some terminals wrap early, which would break the cursor-up count.
  const int columns = caps_.width - 1;
  for (int i = 0; i < n; ++i) {
    frame += '\r';
    frame += kEraseLine;
    frame += FitColumns(lines_[static_cast<size_t>(i)], columns);
    frame += "\r\n";
  }
  if (n < rendered_) frame += kEraseDown;
  rendered_ = n;
  out_->Write(frame);
}

void Region::ClearTo(std::string& frame) {
  if (rendered_ > 0) {
    // Up to the block's first line, which is erased by itself, and then
    // everything from the line below it down. An erase to the end of the
    // screen that starts in the top-left corner is a clear of the whole
    // screen to some terminals, and tmux then copies the screen into its
    // scroll-back: a block drawn at the top would be left there twice.
    frame += fmt::format("\033[{}A\r{}\033[1B{}\033[1A", rendered_, kEraseLine, kEraseDown);
    rendered_ = 0;
  } else {
    frame += '\r';
  }
}

void Region::Set(const std::vector<std::string>& lines) {
  std::lock_guard lock(mu_);
  if (closed_ || plain_) return;
  lines_ = lines;
  Draw();
}

void Region::Commit(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::lock_guard lock(mu_);
  // Committed lines are mostly captured output, children's included: made
  // safe the same way as live rows.
  if (closed_ || plain_) {
    std::string text;
    for (const auto& l : lines) {
      text += SafeRow(l);
      text += '\n';
    }
    out_->Write(text);
    return;
  }
  std::string text;
  ClearTo(text);
  for (const auto& l : lines) {
    text += SafeRow(l);
    text += "\r\n";
  }
  out_->Write(text);
  Draw();
}

std::function<void()> Region::Shutdown(const std::vector<std::string>& keep) {
  if (closed_) return {};
  closed_ = true;
  std::string text;
  if (plain_) {
    for (const auto& l : keep) {
      text += l;
      text += '\n';
    }
  } else {
    ClearTo(text);
    for (const auto& l : keep) {
      text += l;
      text += "\r\n";
    }
    if (cursor_off_) {
      text += kShowCursor;
      cursor_off_ = false;
    }
  }
  if (!text.empty()) out_->Write(text);
  // Region lock first, registry lock second: the registry never calls a
  // region while holding its own lock.
  if (unregister_) {
    auto unregister = std::move(unregister_);
    unregister_ = nullptr;
    unregister();
  }
  auto stop = std::move(stop_resize_);
  stop_resize_ = nullptr;
  return stop;
}

void Region::Close() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    stop = Shutdown({});
  }
  if (stop) stop();
}

void Region::CloseAndCommit() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    stop = Shutdown(lines_);
  }
  if (stop) stop();
}

void Region::OnResize(ui::Caps caps) {
  std::lock_guard lock(mu_);
  if (closed_ || !caps.interactive) return;
  caps_ = caps;
  rendered_ = 0;
  // The new frame starts on the cursor's line (below the old frame); the
  // old one stays in the scroll-back, since its wrapped height under the
  // new width is unknown.
  out_->Write(std::string("\r") + std::string(kEraseDown));
  Draw();
}

}  // namespace veltra::live

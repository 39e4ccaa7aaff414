// A block of terminal lines at the bottom of the scrolling output that is
// redrawn in place (checklists, the session panel, live tables). Ordinary
// output can be committed above it while it stays live; at the end it is
// erased or left on screen as ordinary output. On a non-interactive output
// the region is plain: it draws nothing and prints committed lines as text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/caps.h"
#include "ui/live/stdio.h"

namespace veltra::live {

class Region {
 public:
  // Use NewRegion; the region is shared with its resize watcher and its
  // restore registration, which hold it weakly.
  Region(Output out, ui::Caps caps);
  ~Region();  // closes with CloseAndCommit when still open
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  bool Plain() const { return plain_; }
  // The output drawn on (plain checklist lines go here too).
  const Output& Out() const { return out_; }
  ui::Caps Caps() const;

  // Replaces the live lines and redraws. Nothing happens once closed or
  // when plain.
  void Set(const std::vector<std::string>& lines);
  // Prints lines above the live block (uncut) and redraws the block below.
  void Commit(const std::vector<std::string>& lines);
  // Erases the live block and closes the region for good.
  void Close();
  // Leaves the live lines on screen as ordinary output and closes.
  void CloseAndCommit();

  // The resize watcher's callback; a non-interactive Caps is ignored.
  void OnResize(ui::Caps caps);

 private:
  friend std::shared_ptr<Region> NewRegion(Output out, ui::Caps caps);

  int Budget() const;
  void Draw();                       // lock held
  void ClearTo(std::string& frame);  // lock held
  // Lock held; returns the resize watcher's stop function for the caller
  // to run after unlocking (stopping waits for the watcher, which may be
  // waiting for this lock).
  std::function<void()> Shutdown(const std::vector<std::string>& keep);

  mutable std::mutex mu_;
  Output out_;
  ui::Caps caps_;
  const bool plain_;
  std::vector<std::string> lines_;
  int rendered_ = 0;
  bool cursor_off_ = false;
  bool closed_ = false;
  std::function<void()> stop_resize_;
  std::function<void()> unregister_;
};

// A region drawing on `out` for `caps`; an interactive one also follows
// window resizes and registers its CloseAndCommit with the restore
// registry, so a fatal error or a signal leaves its lines on screen and
// the cursor visible.
std::shared_ptr<Region> NewRegion(Output out, ui::Caps caps);

// Cuts a line so that it takes at most `columns` terminal cells: wide
// characters count two, combining marks none, a tab its widest advance.
// The cut is platform::cells::Cut (styles kept and closed). Control
// characters but a tab become U+FFFD first, so the line stays one row.
std::string FitColumns(std::string_view line, int columns);

// A line made safe to show as one row: styles and tabs kept, every other
// control character and every byte that is not UTF-8 replaced by U+FFFD.
// Live rows and committed lines go through it; so should any line of text
// from outside that is printed beside a live view.
std::string SafeRow(std::string_view line);

}  // namespace veltra::live

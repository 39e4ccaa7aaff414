// A sink that keeps every write apart, so tests can check both the bytes
// and how many writes a frame took.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "ui/caps.h"

namespace veltra::live::testing {

class Recorder final : public core::Sink {
 public:
  void Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    writes_.emplace_back(bytes);
  }
  std::vector<std::string> Writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& w : writes_) s += w;
    return s;
  }
  std::string Last() const {
    std::lock_guard lock(mu_);
    return writes_.empty() ? std::string() : writes_.back();
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return writes_.size();
  }
  void Clear() {
    std::lock_guard lock(mu_);
    writes_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
};

// An interactive terminal of the given size (the width is not clamped, so
// narrow terminals can be tried too).
inline ui::Caps Terminal(int width, int height, bool unicode = false) {
  ui::Caps c;
  c.interactive = true;
  c.unicode = unicode;
  c.width = width;
  c.height = height;
  return c;
}

inline ui::Caps Pipe() { return ui::Caps{}; }

// What erases a drawn block of `lines` lines from the line below it: up to
// its first line, that line erased, then everything from the next one down,
// and back up to the first line.
inline std::string EraseBlock(int lines) { return "\033[" + std::to_string(lines) + "A\r\033[2K\033[1B\033[0J\033[1A"; }

}  // namespace veltra::live::testing

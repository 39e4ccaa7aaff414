// A console sink for tests: keeps everything written to it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/console.h"

namespace veltra::core::testing {

// Written from any thread; Text() is everything so far.
class TextSink final : public Sink {
 public:
  void Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_ += bytes;
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace veltra::core::testing

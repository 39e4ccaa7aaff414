// A small program on the terminal loop for the terminal tests: it shows the
// window size and the names of the last keys, hands the terminal to
// `sh -c 'read x'` on "x" and to an in-process prompt on "s", and quits on
// "q" or ctrl+c.
//
//   loop_demo [--pid-file PATH] [--tick MS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/loop/program.h"

namespace loop = veltra::platform::loop;

namespace {

struct Ticked {};
struct HandedBack {
  std::string text;
};

class Demo : public loop::Model {
 public:
  explicit Demo(int tick_ms) : tick_ms_(tick_ms) {}

  loop::Cmd Init() override { return Tick(); }

  loop::Cmd Update(const loop::Msg& m) override {
    if (const auto* s = m.As<loop::WindowSize>()) {
      size_ = *s;
      return {};
    }
    if (m.Is<Ticked>()) {
      ++ticks_;
      return Tick();
    }
    if (const auto* h = m.As<HandedBack>()) {
      back_ = h->text;
      return {};
    }
    const auto* k = m.As<loop::Key>();
    if (!k) return {};
    if (k->type == loop::KeyType::kCtrlC || k->String() == "q") return loop::Quit();
    keys_.push_back(k->String());
    if (keys_.size() > 8) keys_.pop_front();
    if (k->String() == "x") {
      return loop::Exec("read", {"sh", "-c", "read x"},
                        [](loop::Status s) { return HandedBack{s ? "exec ok" : "exec " + s.error().text}; });
    }
    if (k->String() == "s") {
      return loop::Suspend("prompt", [] {
        std::cout << "suspended: press enter" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return HandedBack{"suspend got " + line};
      });
    }
    return {};
  }

  std::string View() override {
    std::string keys;
    for (const auto& k : keys_) keys += "[" + k + "]";
    return "loop demo size " + std::to_string(size_.width) + "x" + std::to_string(size_.height) + "\nticks " +
           std::to_string(ticks_) + "\nkeys " + keys + "\nback " + back_ + "\nx: exec  s: suspend  q: quit";
  }

 private:
  loop::Cmd Tick() const {
    if (tick_ms_ <= 0) return {};
    return loop::Tick("tick", std::chrono::milliseconds(tick_ms_), [](auto) { return Ticked{}; });
  }

  int tick_ms_;
  int ticks_ = 0;
  loop::WindowSize size_;
  std::deque<std::string> keys_;
  std::string back_;
};

}  // namespace

int main(int argc, char** argv) {
  int tick_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--pid-file") {
      std::ofstream(argv[i + 1]) << ::getpid() << "\n";
    } else if (flag == "--tick") {
      tick_ms = std::stoi(argv[i + 1]);
    }
  }
  Demo demo(tick_ms);
  const loop::Status st = loop::Run(demo);
  if (!st) {
    std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
    return 1;
  }
  return 0;
}

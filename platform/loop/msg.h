// Messages: the open set of values the event loop hands to Update. Any
// copyable or movable type is a message; Update asks for the types it knows
// and ignores the rest.
//
//   struct WhoMsg { std::string ip; };
//   loop::Msg m = WhoMsg{"203.0.113.7"};      // implicit, so commands can `return WhoMsg{...};`
//   if (const auto* who = m.As<WhoMsg>()) ...  // nullptr for any other type
//   if (m.Is<loop::WindowSize>()) ...
//
// A message is immutable once made and cheap to copy (its value is
// shared). A payload that must not be copied (a child process handle) goes
// in as a shared_ptr. The empty Msg is "no message": a command that
// answers nothing returns it, and the loop delivers nothing.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace veltra::platform::loop {

class Msg {
 public:
  Msg() = default;

  template <class T, class V = std::decay_t<T>>
    requires(!std::is_same_v<V, Msg>)
  Msg(T&& value) : held_(std::make_shared<const Held<V>>(std::forward<T>(value))) {}  // NOLINT: implicit by design

  template <class T>
  const T* As() const {
    if (!held_ || held_->tag != &kTag<T>) return nullptr;
    return &static_cast<const Held<T>&>(*held_).value;
  }
  template <class T>
  bool Is() const {
    return As<T>() != nullptr;
  }
  explicit operator bool() const { return held_ != nullptr; }

 private:
  // One address per type, the same in every translation unit.
  template <class T>
  static constexpr char kTag = 0;

  struct Base {
    const void* tag;
    explicit Base(const void* t) : tag(t) {}
    virtual ~Base() = default;
  };
  template <class T>
  struct Held final : Base {
    template <class U>
    explicit Held(U&& v) : Base(&kTag<T>), value(std::forward<U>(v)) {}
    T value;
  };

  std::shared_ptr<const Base> held_;
};

// The terminal's size in cells: delivered before the first frame, after
// every resize and after every hand-over of the terminal.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

}  // namespace veltra::platform::loop

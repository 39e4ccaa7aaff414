// A process-wide value that tests may replace: the real one (a package's
// view of the machine, say) unless a test put a described one in place.
//
//   const Host& SystemHost();
//   constinit core::Swappable<Host> g_hosts(&SystemHost);
//   std::shared_ptr<const Host> CurrentHost() { return g_hosts.Current(); }
//   std::shared_ptr<const Host> SetHost(std::shared_ptr<const Host> h) { return g_hosts.Set(std::move(h)); }
//   using ScopedHost = core::ScopedSwap<Host, &SetHost>;  // in the package's *_testing.h
//
// Current() hands out a shared handle, so a value swapped out while a caller
// still holds it lives until that caller lets go.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace veltra::core {

template <class T>
class Swappable {
 public:
  // `system` gives the real value; it is asked each time nothing is in place.
  // constexpr, so that a namespace-scope one is ready before any other
  // initialiser can ask for it.
  explicit constexpr Swappable(const T& (*system)()) : system_(system) {}
  Swappable(const Swappable&) = delete;
  Swappable& operator=(const Swappable&) = delete;

  // The value in place, else a non-owning handle on the real one.
  std::shared_ptr<const T> Current() const {
    std::lock_guard lock(mu_);
    if (value_) return value_;
    return std::shared_ptr<const T>(std::shared_ptr<const T>{}, &system_());
  }

  // Puts `value` in place (nullptr: the real one again) and returns the
  // previous one.
  std::shared_ptr<const T> Set(std::shared_ptr<const T> value) {
    std::lock_guard lock(mu_);
    auto prev = std::move(value_);
    value_ = std::move(value);
    return prev;
  }

 private:
  const T& (*const system_)();
  mutable std::mutex mu_;
  std::shared_ptr<const T> value_;  // guarded by mu_; null: the real one
};

// Puts a value in place through the package's setter for the lifetime of
// the guard, then puts back what was there before.
template <class T, std::shared_ptr<const T> (*Set)(std::shared_ptr<const T>)>
class ScopedSwap {
 public:
  explicit ScopedSwap(T value) : prev_(Set(std::make_shared<const T>(std::move(value)))) {}
  ~ScopedSwap() { Set(prev_); }
  ScopedSwap(const ScopedSwap&) = delete;
  ScopedSwap& operator=(const ScopedSwap&) = delete;

 private:
  std::shared_ptr<const T> prev_;
};

}  // namespace veltra::core

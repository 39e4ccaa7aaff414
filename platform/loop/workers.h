// Where commands run and how their answers come back to the loop thread.
//
//   auto inbox = Inbox::Make();            // Fd() is readable while answers wait
//   Workers pool(inbox);
//   pool.Submit([] { return SomeMsg{}; });  // runs elsewhere; the answer is posted
//   for (auto& m : inbox->Drain()) ...
//
// The pool keeps idle threads for reuse and starts a new one whenever no
// thread is idle, so a command never waits behind another, however long
// that one runs. When the pool is destroyed its idle threads end and busy
// ones are abandoned: they finish on their own and their answers go
// nowhere once the inbox is closed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/loop/msg.h"

namespace veltra::platform::loop {

class Inbox {
 public:
  static std::shared_ptr<Inbox> Make();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  void Post(Msg m);
  std::vector<Msg> Drain();
  int Fd() const { return fd_; }
  // Later posts are dropped.
  void Close();

 private:
  Inbox() = default;
  std::mutex mu_;
  std::vector<Msg> msgs_;
  bool closed_ = false;
  int fd_ = -1;  // an eventfd
};

class Workers {
 public:
  explicit Workers(std::shared_ptr<Inbox> inbox);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Submit(std::function<Msg()> fn);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veltra::platform::loop

/*
 * Builds command values and reads them back. Each factory fills a fresh node and moves it into a
 * Cmd as a pointer to const, so copies of a Cmd share one node that no longer changes. A Cmd with
 * no node is the empty command, and the accessors test for that before they read. Stored functions
 * are called in two places: Run for Do, Tick and Suspend, Answer for Exec.
 */
#include "platform/loop/cmd.h"

namespace veltra::platform::loop {

// One struct serves all kinds. A factory sets only what its kind uses and the rest keeps its
// default, so Delay() of a Do is 0 and Argv() of a Tick is empty.
struct Cmd::Node {
  Kind kind = Kind::kNone;
  std::string label;
  std::function<Msg()> fn;                                         // Do, Suspend
  std::function<Msg(std::chrono::system_clock::time_point)> tick;  // Tick
  std::function<Msg(Status)> done;                                 // Exec
  std::chrono::milliseconds delay{0};
  std::vector<Cmd> children;
  std::vector<std::string> argv;
};

namespace {

// The accessors return references, so the answer for an empty command must outlive the call; a
// temporary would dangle.
const std::string kEmptyLabel;
const std::vector<Cmd> kNoChildren;
const std::vector<std::string> kNoArgv;

}  // namespace

Cmd MakeCmd(std::shared_ptr<const Cmd::Node> node) {
  Cmd c;
  c.node_ = std::move(node);
  return c;
}

Cmd::Kind Cmd::kind() const { return node_ ? node_->kind : Kind::kNone; }
const std::string& Cmd::Label() const { return node_ ? node_->label : kEmptyLabel; }
const std::vector<Cmd>& Cmd::Children() const { return node_ ? node_->children : kNoChildren; }
std::chrono::milliseconds Cmd::Delay() const { return node_ ? node_->delay : std::chrono::milliseconds(0); }
const std::vector<std::string>& Cmd::Argv() const { return node_ ? node_->argv : kNoArgv; }

Msg Cmd::Run() const {
  if (!node_) return {};
  switch (node_->kind) {
    case Kind::kDo:
    case Kind::kSuspend:
      // Calling an empty std::function throws, so a missing function gives no message instead.
      return node_->fn ? node_->fn() : Msg();
    case Kind::kTick:
      // The function gets the time of this call. Run does not wait for the delay; that is up to
      // the caller.
      return node_->tick ? node_->tick(std::chrono::system_clock::now()) : Msg();
    default:
      return {};
  }
}

Msg Cmd::Answer(Status outcome) const {
  if (!node_ || node_->kind != Kind::kExec || !node_->done) return {};
  return node_->done(std::move(outcome));
}

Cmd Do(std::string label, std::function<Msg()> fn) {
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kDo;
  n->label = std::move(label);
  n->fn = std::move(fn);
  return MakeCmd(std::move(n));
}

Cmd Tick(std::string label, std::chrono::milliseconds delay,
         std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kTick;
  n->label = std::move(label);
  n->delay = delay;
  n->tick = std::move(fn);
  return MakeCmd(std::move(n));
}

Cmd Quit() {
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kQuit;
  n->label = "quit";
  return MakeCmd(std::move(n));
}

Cmd Exec(std::string label, std::vector<std::string> argv, std::function<Msg(Status)> done) {
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kExec;
  n->label = std::move(label);
  n->argv = std::move(argv);
  n->done = std::move(done);
  return MakeCmd(std::move(n));
}

Cmd Suspend(std::string label, std::function<Msg()> fn) {
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kSuspend;
  n->label = std::move(label);
  n->fn = std::move(fn);
  return MakeCmd(std::move(n));
}

Cmd Batch(std::vector<Cmd> cmds) {
  // Must come before the size checks: an empty, a Do and an empty shrink to one entry, and the Do
  // itself is returned.
  std::erase_if(cmds, [](const Cmd& c) { return !c; });
  if (cmds.empty()) return {};
  if (cmds.size() == 1) return std::move(cmds.front());
  auto n = std::make_shared<Cmd::Node>();
  n->kind = Cmd::Kind::kBatch;
  n->label = "batch";
  n->children = std::move(cmds);
  return MakeCmd(std::move(n));
}

namespace {

// Adds leaf labels only; a batch's own label is never listed.
void Walk(const Cmd& c, std::vector<std::string>& out) {
  if (!c) return;
  if (c.kind() == Cmd::Kind::kBatch) {
    for (const auto& child : c.Children()) Walk(child, out);
    return;
  }
  out.push_back(c.Label());
}

}  // namespace

std::vector<std::string> Labels(const Cmd& cmd) {
  std::vector<std::string> out;
  Walk(cmd, out);
  return out;
}

}  // namespace veltra::platform::loop

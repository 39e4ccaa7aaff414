/*
 * Builds errors as nodes linked to their causes through shared pointers. Each wrap composes its
 * full text at once, so reading a message never walks the chain, while Is searches the nodes below
 * for a sentinel.
 */
#include "core/error.h"

#include <string.h>

#include "platform/cells/sanitize.h"

namespace veltra::core {

Error::Error(std::string text) : node_(std::make_shared<Node>()) { node_->text = std::move(text); }

Error::Error(const Sentinel& sentinel) : node_(std::make_shared<Node>()) {
  node_->text = std::string(sentinel.text);
  // Keeps the address, so the sentinel must outlive every error made from it.
  node_->sentinel = &sentinel;
}

std::string Error::SafeMessage() const { return platform::cells::Sanitize(node_->text, platform::cells::Lines::kKeep); }

Error Error::Wrap(std::string_view context, Error cause) {
  std::string text(context);
  text += ": ";
  text += cause.Message();
  return WrapAs(std::move(text), std::move(cause));
}

Error Error::WrapAs(std::string text, Error cause) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->causes.push_back(std::move(cause.node_));
  return Error(std::move(n));
}

Error Error::Mark(Error cause, const Sentinel& kind) {
  auto n = std::make_shared<Node>();
  // The text is copied before the node is moved out of cause. The kind goes on a new node, so
  // other errors sharing the cause don't gain it.
  n->text = cause.Message();
  n->sentinel = &kind;
  n->causes.push_back(std::move(cause.node_));
  return Error(std::move(n));
}

namespace {
// Depth-first search that compares addresses, not texts.
bool IsNode(const auto& n, const Sentinel* s) {
  if (n.sentinel == s) return true;
  for (const auto& c : n.causes) {
    if (IsNode(*c, s)) return true;
  }
  return false;
}
}  // namespace

bool Error::Is(const Sentinel& sentinel) const { return IsNode(*node_, &sentinel); }

Error Join(std::vector<Error> errors) {
  // A single error comes back unchanged, without an extra node.
  if (errors.size() == 1) return std::move(errors.front());
  auto n = std::make_shared<Error::Node>();
  for (auto& e : errors) {
    if (!n->text.empty()) n->text += "; ";
    n->text += e.Message();
    n->causes.push_back(std::move(e.node_));
  }
  return Error(std::move(n));
}

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns its text, not always in buf.
  std::string text = strerror_r(err, buf, sizeof buf);
  // Lowers a leading capital unless another capital follows, which keeps words in capitals intact.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace veltra::core

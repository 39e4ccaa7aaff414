// Errors are values: a short lower-case text that wraps its cause.
//
//   auto e = core::Error::Wrap("wg-quick up", cause);   // "wg-quick up: <cause>"
//   auto j = core::Join({a, b});                         // "<a>; <b>"
//   if (e.Is(kErrNoHelper)) ...                          // the sentinel or anything wrapping it
//   if (auto* s = e.As<api::StatusError>()) ...          // a typed payload, found through wrapping
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace veltra::core {

// A sentinel is a named error that callers test for with Error::Is. Define
// one per condition as `inline const core::Sentinel kErrX{"text"};`; identity
// is the object's address, so two sentinels with the same text differ.
struct Sentinel {
  std::string_view text;
};

class Error {
 public:
  // A plain error with this text.
  explicit Error(std::string text);
  // The sentinel itself.
  Error(const Sentinel& sentinel);  // NOLINT(google-explicit-constructor): `return kErrX;` reads best

  // "context: cause" — the ": %w" of the error texts.
  static Error Wrap(std::string_view context, Error cause);
  // A new text that still "is" the cause (for messages that embed the
  // cause's text in another place than the end).
  static Error WrapAs(std::string text, Error cause);
  // The cause as it stands (its text, kinds and payloads) that also is
  // `kind`: for a layer that tells its caller what sort of failure it was
  // without adding words of its own.
  static Error Mark(Error cause, const Sentinel& kind);
  // An error carrying a typed value, retrievable with As<T>() through any
  // number of wraps.
  template <class T>
  static Error WithPayload(std::string text, T payload) {
    Error e(std::move(text));
    e.node_->payload = std::move(payload);
    return e;
  }

  const std::string& Message() const { return node_->text; }
  // The text as it may be printed: errors carry paths, arguments and the
  // texts of the service and of children, so it goes through the sanitiser
  // for outside text (platform/cells, line breaks kept). Formatting an
  // error with fmt ("{}") gives this form.
  std::string SafeMessage() const;
  const char* c_str() const { return node_->text.c_str(); }

  // True when this error is the sentinel or wraps it (also inside a join).
  bool Is(const Sentinel& sentinel) const;
  // The first payload of type T along the chain, or nullptr.
  template <class T>
  const T* As() const {
    return Find<T>(*node_);
  }

  friend Error Join(std::vector<Error> errors);

 private:
  struct Node {
    std::string text;
    const Sentinel* sentinel = nullptr;
    std::any payload;
    std::vector<std::shared_ptr<const Node>> causes;
  };
  explicit Error(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  template <class T>
  static const T* Find(const Node& n) {
    if (const T* p = std::any_cast<T>(&n.payload)) return p;
    for (const auto& c : n.causes) {
      if (const T* p = Find<T>(*c)) return p;
    }
    return nullptr;
  }

  std::shared_ptr<Node> node_;
};

// Several failures as one: texts joined with "; "; Is and As see every part.
// An empty list gives an error with an empty text; callers join only when
// they have at least one failure.
Error Join(std::vector<Error> errors);

// fmt-formatted plain error: Errorf("unknown command {:?}", word).
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// The C library's text for an errno value in the lower-case form of the
// error texts ("permission denied", "no such file or directory").
std::string ErrnoText(int err);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> Fail(const Sentinel& s) { return std::unexpected<Error>(Error(s)); }

// Wrap the error of a failed result with a context, passing values through:
//   return core::WrapErr(ReadFile(p), "read state");
template <class T>
Result<T> WrapErr(Result<T> r, std::string_view context) {
  if (r) return r;
  return std::unexpected<Error>(Error::Wrap(context, std::move(r).error()));
}

}  // namespace veltra::core

template <>
struct fmt::formatter<veltra::core::Error> : fmt::formatter<std::string_view> {
  auto format(const veltra::core::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.SafeMessage(), ctx);
  }
};

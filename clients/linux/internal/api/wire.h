// Helpers the operations share: decoding answers, building bodies that
// splice raw JSON, and normalising e-mail addresses.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace veltra::api {

// Decodes an answer body into a record; an empty body is the zero record.
// Decoding errors are returned as they are.
template <class T>
core::Result<T> DecodeBody(core::Result<std::string> body) {
  if (!body) return std::unexpected(std::move(body).error());
  T out{};
  if (body->empty()) return out;
  auto doc = core::ParseJson(*body);
  if (!doc) return std::unexpected(std::move(doc).error());
  if (auto st = FromJson(*doc, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

// Checks that `raw` is one JSON document; `what` names it in the error.
core::Status ValidateRawJson(std::string_view raw, std::string_view what);

// {"<raw_key>":<raw>,"<text_key>":"<text>"}, the raw JSON copied byte for
// byte. The keys are given in lexical order.
std::string SpliceRawJson(std::string_view raw_key, std::string_view raw, std::string_view text_key,
                          std::string_view text);

// Lower-cased (Unicode simple case mapping), then trimmed of surrounding
// white space.
std::string NormaliseEmail(std::string_view email);

}  // namespace veltra::api

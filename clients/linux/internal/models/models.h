// Every wire record of the account API, and text-level helpers over them.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "models/account.h"
#include "models/auth.h"
#include "models/connect.h"
#include "models/server.h"
#include "models/version.h"

namespace veltra::models {

// Decodes a JSON document into a record. The document null gives the zero
// record; syntax errors and members of the wrong type are errors.
template <class T>
core::Result<T> Parse(std::string_view text) {
  auto doc = core::ParseJson(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  T out{};
  if (auto st = FromJson(*doc, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

// The compact JSON text of a record, as sent on the wire.
template <class T>
std::string Dump(const T& v) {
  return core::DumpJson(ToJson(v));
}

}  // namespace veltra::models

// JSON with a fixed member order (insertion order) and non-throwing reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace veltra::core {

// Members keep the order in which they were set.
using Json = nlohmann::ordered_json;

// Parses a whole document; trailing garbage is an error. Never throws.
Result<Json> ParseJson(std::string_view text);

// Compact text (no blanks), as a wire body. Members in their order; strings
// escape only what JSON requires plus U+2028/U+2029; invalid UTF-8 becomes
// U+FFFD; doubles print in the shortest form that reads back the same ("1",
// "0.5", "1e+21"), non-finite ones as null.
std::string DumpJson(const Json& j);
// DumpJson that also escapes '<', '>' and '&' as \u003c, \u003e, \u0026,
// for formats whose readers expect that HTML-safe form byte for byte.
std::string DumpJsonGo(const Json& j);
// Indented text with `indent` blanks per level, as a file: "key": value,
// empty containers as [] and {}, no final newline.
std::string DumpJsonIndented(const Json& j, int indent = 2);

// Reads member `key` of `obj` into `out`. A missing member or null leaves
// `out` as it is (the zero value); a member of the wrong type is an error
// "json: cannot unmarshal <kind> into field <key> of type <type>". An `obj`
// that is not an object is an error too. Supported: bool, std::string,
// int64_t, int, double, std::vector<std::string>, std::vector<int64_t>, Json.
template <class T>
Status ReadField(const Json& obj, std::string_view key, T& out);

// Setting members with the omit-when-empty rule: nothing is set when the
// value is empty (false, 0, "", empty list).
void SetOmitEmpty(Json& obj, std::string_view key, const std::string& v);
void SetOmitEmpty(Json& obj, std::string_view key, bool v);
void SetOmitEmpty(Json& obj, std::string_view key, int64_t v);
void SetOmitEmpty(Json& obj, std::string_view key, const std::vector<std::string>& v);

}  // namespace veltra::core

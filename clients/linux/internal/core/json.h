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

// Compact text (no blanks), as a wire body.
std::string DumpJson(const Json& j);
// Indented text with `indent` blanks per level, as a file.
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

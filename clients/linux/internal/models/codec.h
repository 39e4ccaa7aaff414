// Table-driven JSON encoding and decoding of records: the wire records, and
// the settings file of package config.
//
// Each record lists its members once, as a tuple of Field values (key,
// member pointer, omit flag); Encode and Decode walk that tuple. Decoding
// follows the API's rules: unknown members are ignored, missing members and
// nulls leave the target as it is, a member of the wrong type is an error.
// A time (std::optional<core::SystemTime>) is RFC 3339 text. Absent is the
// zero time: a kept member writes it as "0001-01-01T00:00:00Z", and that
// text, or an empty one, reads back as absent. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/text.h"

namespace veltra::models::codec {

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool omit;
};

// A member always sent.
template <class R, class M>
constexpr Field<R, M> Keep(std::string_view key, M R::*member) {
  return {key, member, false};
}
// A member left out while it holds its empty value.
template <class R, class M>
constexpr Field<R, M> Omit(std::string_view key, M R::*member) {
  return {key, member, true};
}

// The JSON kind of a value, as error texts name it.
inline std::string_view KindOf(const core::Json& j) {
  switch (j.type()) {
    case core::Json::value_t::null:
      return "null";
    case core::Json::value_t::boolean:
      return "bool";
    case core::Json::value_t::string:
      return "string";
    case core::Json::value_t::array:
      return "array";
    case core::Json::value_t::object:
      return "object";
    case core::Json::value_t::binary:
      return "binary";
    case core::Json::value_t::discarded:
      return "discarded";
    default:
      return "number";
  }
}

inline core::Error TypeError(const core::Json& got, std::string_view key, std::string_view type) {
  return core::Errorf("json: cannot unmarshal {} into field {} of type {}", KindOf(got), key, type);
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Values that core::ReadField and core::SetOmitEmpty know directly.
template <class T>
constexpr bool kScalar =
    std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, core::Json>;

template <class T>
void Put(core::Json& obj, std::string_view key, const T& v, bool omit) {
  const std::string k(key);
  if constexpr (std::is_same_v<T, double>) {
    if (!omit || v != 0) obj[k] = v;
  } else if constexpr (std::is_same_v<T, core::Json>) {
    if (!omit || !v.is_null()) obj[k] = v;
  } else if constexpr (kScalar<T>) {
    if (omit) {
      core::SetOmitEmpty(obj, key, v);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      obj[k] = core::Json::array();
      for (const auto& s : v) obj[k].push_back(s);
    } else {
      obj[k] = v;
    }
  } else if constexpr (std::is_same_v<T, std::optional<core::SystemTime>>) {
    if (v.has_value()) {
      obj[k] = core::FormatRFC3339(*v);
    } else if (!omit) {
      obj[k] = core::FormatRFC3339Zero();
    }
  } else if constexpr (IsOptional<T>::value) {
    // Absent means "not given" and is never sent; a given value always is,
    // so an explicit false travels.
    if (v.has_value()) {
      if constexpr (std::is_same_v<typename T::value_type, bool>) {
        obj[k] = *v;
      } else {
        obj[k] = ToJson(*v);
      }
    } else if (!omit) {
      obj[k] = nullptr;
    }
  } else if constexpr (IsVector<T>::value) {
    if (omit && v.empty()) return;
    core::Json arr = core::Json::array();
    for (const auto& e : v) arr.push_back(ToJson(e));
    obj[k] = std::move(arr);
  } else {
    obj[k] = ToJson(v);
  }
}

template <class T>
core::Status Get(const core::Json& obj, std::string_view key, T& out) {
  if constexpr (kScalar<T>) {
    return core::ReadField(obj, key, out);
  } else {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return {};
    const core::Json& m = *it;
    if constexpr (std::is_same_v<T, std::optional<core::SystemTime>>) {
      std::string text;
      if (auto s = core::ReadField(obj, key, text); !s) return s;
      if (text.empty()) return {};
      auto t = core::ParseRFC3339(text);
      if (!t) return core::Fail(t.error());
      out = *t;
      return {};
    } else if constexpr (IsOptional<T>::value) {
      using V = typename T::value_type;
      if constexpr (std::is_same_v<V, bool>) {
        if (!m.is_boolean()) return std::unexpected(TypeError(m, key, "bool"));
        out = m.get<bool>();
        return {};
      } else {
        V v{};
        if (!m.is_object()) return std::unexpected(TypeError(m, key, "object"));
        if (auto s = FromJson(m, v); !s) return s;
        out = std::move(v);
        return {};
      }
    } else if constexpr (IsVector<T>::value) {
      if (!m.is_array()) return std::unexpected(TypeError(m, key, "array"));
      T list;
      list.reserve(m.size());
      for (const auto& e : m) {
        typename T::value_type v{};
        if (auto s = FromJson(e, v); !s) return s;
        list.push_back(std::move(v));
      }
      out = std::move(list);
      return {};
    } else {
      if (!m.is_object()) return std::unexpected(TypeError(m, key, "object"));
      return FromJson(m, out);
    }
  }
}

// Encodes `rec` as an object with the members in the table's order.
template <class R, class... Fs>
core::Json Encode(const R& rec, const std::tuple<Fs...>& fields) {
  core::Json obj = core::Json::object();
  std::apply([&](const auto&... f) { (Put(obj, f.key, rec.*(f.member), f.omit), ...); }, fields);
  return obj;
}

// Decodes `j` into `rec`; null is the empty document and changes nothing.
template <class R, class... Fs>
core::Status Decode(const core::Json& j, R& rec, const std::tuple<Fs...>& fields, std::string_view name) {
  if (j.is_null()) return {};
  if (!j.is_object()) {
    return core::Fail(core::Errorf("json: cannot unmarshal {} into value of type {}", KindOf(j), name));
  }
  core::Status st;
  std::apply(
      [&](const auto&... f) {
        // Stops at the first failing member: later ones are not read.
        ((st = st ? Get(j, f.key, rec.*(f.member)) : st), ...);
      },
      fields);
  return st;
}

}  // namespace veltra::models::codec

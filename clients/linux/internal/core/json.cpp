#include "core/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/encoding.h"

namespace veltra::core {
namespace {

// Nesting deeper than this is refused before parsing: no document of ours
// comes near it, and it bounds the recursion of everything that walks a value.
constexpr int kMaxDepth = 10000;

bool TooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

namespace {

// Builds the document from the parser's events. The library's own builder
// finds each new member by a linear search of the object's members (to
// keep their order), which makes an object of n members cost n² string
// compares; here each object carries an index beside its ordered members,
// so a hostile document of 80,000 members parses in linear time. A repeated
// key keeps its first place and takes the last value, as the library does.
class Builder {
 public:
  explicit Builder(Json& root) : root_(root) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return Put(Json(v)); }
  bool string(std::string& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Put(Json(Json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) {
    Json* obj = Put(Json::object());
    open_.push_back({obj, {}});
    return true;
  }
  bool key(std::string& k) {
    Frame& f = open_.back();
    auto& members = static_cast<Members&>(f.value->get_ref<Json::object_t&>());
    auto [at, added] = f.index.try_emplace(k, members.size());
    if (added) members.emplace_back(std::move(k), Json());
    target_ = &members[at->second].second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* arr = Put(Json::array());
    open_.push_back({arr, {}});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  using Members = std::vector<std::pair<const std::string, Json>>;
  struct Frame {
    Json* value;
    std::unordered_map<std::string, size_t> index;  // objects only
  };

  // Places a value: the document itself, the member whose key came last,
  // or the next element of the open array. Returns where it now lives; an
  // element is never moved while it is open, since only the innermost
  // container grows.
  Json* Put(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = open_.back().value;
    if (parent->is_array()) {
      auto& elems = parent->get_ref<Json::array_t&>();
      elems.push_back(std::move(v));
      return &elems.back();
    }
    *target_ = std::move(v);
    return target_;
  }

  Json& root_;
  std::vector<Frame> open_;
  Json* target_ = nullptr;
  std::string error_;
};

// "[json.exception.parse_error.101] parse error at ..." -> "json: parse error at ..."
Error ParseError(std::string_view what) {
  if (auto p = what.find("] "); what.starts_with("[json.exception") && p != std::string_view::npos) {
    what.remove_prefix(p + 2);
  }
  return Errorf("json: {}", what);
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  // No JSON text holds a raw NUL (inside a string it must be escaped), and
  // one would end the text for readers that stop there: refused outright,
  // so "{}" followed by a NUL and anything else never passes for "{}".
  if (text.find('\0') != std::string_view::npos) return Fail(Error("json: NUL byte in the text"));
  if (TooDeep(text)) return Fail(Error("json: exceeded max depth"));
  Json doc;
  Builder b(doc);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &b)) return Fail(ParseError(b.error()));
  } catch (const std::exception& e) {
    return Fail(ParseError(e.what()));
  }
  return doc;
}

namespace {

struct Writer {
  std::string out;
  bool escape_html;
  int indent;  // < 0: compact

  void Newline(int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth * indent), ' ');
  }

  void String(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
      auto c = static_cast<uint8_t>(s[i]);
      if (c < 0x80) {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          default:
            if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
              out += "\\u00";
              out += kHex[c >> 4];
              out += kHex[c & 15];
            } else {
              out += static_cast<char>(c);
            }
        }
        ++i;
        continue;
      }
      size_t n = Utf8Length(s, i);
      if (n == 0) {
        out += "\\ufffd";  // invalid UTF-8 byte
        ++i;
        continue;
      }
      std::string_view seq = s.substr(i, n);
      // Line and paragraph separators break JavaScript string literals.
      if (seq == "\xe2\x80\xa8") {
        out += "\\u2028";
      } else if (seq == "\xe2\x80\xa9") {
        out += "\\u2029";
      } else {
        out += seq;
      }
      i += n;
    }
    out += '"';
  }

  // Length of the valid UTF-8 sequence at s[i], or 0.
  static size_t Utf8Length(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    uint8_t c = b(0);
    size_t n;
    uint32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1Fu, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0Fu, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
      return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  // Shortest text that reads back as the same double: plain decimals for
  // ordinary magnitudes, exponent form below 1e-6 and from 1e21 up.
  void Float(double f) {
    if (!std::isfinite(f)) {
      out += "null";
      return;
    }
    // "-0" would read back as the integer 0 and lose the sign.
    if (f == 0 && std::signbit(f)) {
      out += "-0.0";
      return;
    }
    char buf[64];
    double a = std::fabs(f);
    bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    auto r = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
    std::string s(t);
    if (exp) {
      // "1e-07" -> "1e-7"
      size_t n = s.size();
      if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    }
    out += s;
  }

  void Value(const Json& j, int depth) {
    switch (j.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        out += "null";
        break;
      case Json::value_t::boolean:
        out += j.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out += std::to_string(j.get<int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out += std::to_string(j.get<uint64_t>());
        break;
      case Json::value_t::number_float:
        Float(j.get<double>());
        break;
      case Json::value_t::string:
        String(j.get_ref<const std::string&>());
        break;
      case Json::value_t::binary: {
        const auto& bin = j.get_binary();
        String(Base64Encode(std::span<const uint8_t>(bin.data(), bin.size())));
        break;
      }
      case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : j) {
          if (!first) out += ',';
          first = false;
          if (indent >= 0) Newline(depth + 1);
          Value(e, depth + 1);
        }
        if (!first && indent >= 0) Newline(depth);
        out += ']';
        break;
      }
      case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : j.items()) {
          if (!first) out += ',';
          first = false;
          if (indent >= 0) Newline(depth + 1);
          String(k);
          out += indent >= 0 ? ": " : ":";
          Value(v, depth + 1);
        }
        if (!first && indent >= 0) Newline(depth);
        out += '}';
        break;
      }
    }
  }
};

std::string Dump(const Json& j, bool escape_html, int indent) {
  Writer w{{}, escape_html, indent};
  w.Value(j, 0);
  return std::move(w.out);
}

}  // namespace

std::string DumpJson(const Json& j) { return Dump(j, false, -1); }
std::string DumpJsonGo(const Json& j) { return Dump(j, true, -1); }
std::string DumpJsonIndented(const Json& j, int indent) { return Dump(j, false, indent < 0 ? 0 : indent); }

namespace {

std::string_view Kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Error TypeError(std::string_view kind, std::string_view key, std::string_view type) {
  return Errorf("json: cannot unmarshal {} into field {} of type {}", kind, key, type);
}

// A number that does not fit the integer type is named with its value.
template <class I>
Status ReadInt(const Json& v, std::string_view key, std::string_view type, I& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    int64_t x = v.get<int64_t>();
    if (x >= std::numeric_limits<I>::min() && x <= std::numeric_limits<I>::max()) {
      out = static_cast<I>(x);
      return {};
    }
  } else if (v.is_number_unsigned()) {
    uint64_t x = v.get<uint64_t>();
    if (x <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
      out = static_cast<I>(x);
      return {};
    }
  }
  if (v.is_number()) return Fail(TypeError(fmt::format("number {}", DumpJson(v)), key, type));
  return Fail(TypeError(Kind(v), key, type));
}

Status ReadValue(const Json& v, std::string_view key, bool& out) {
  if (!v.is_boolean()) return Fail(TypeError(Kind(v), key, "bool"));
  out = v.get<bool>();
  return {};
}
Status ReadValue(const Json& v, std::string_view key, std::string& out) {
  if (!v.is_string()) return Fail(TypeError(Kind(v), key, "string"));
  out = v.get<std::string>();
  return {};
}
Status ReadValue(const Json& v, std::string_view key, int64_t& out) { return ReadInt(v, key, "int64", out); }
Status ReadValue(const Json& v, std::string_view key, int& out) { return ReadInt(v, key, "int", out); }
Status ReadValue(const Json& v, std::string_view key, double& out) {
  if (!v.is_number()) return Fail(TypeError(Kind(v), key, "float64"));
  out = v.get<double>();
  return {};
}
Status ReadValue(const Json& v, std::string_view, Json& out) {
  out = v;
  return {};
}
template <class E>
Status ReadValue(const Json& v, std::string_view key, std::vector<E>& out) {
  if (!v.is_array()) {
    return Fail(TypeError(Kind(v), key, std::is_same_v<E, std::string> ? "[]string" : "[]int64"));
  }
  std::vector<E> tmp;
  tmp.reserve(v.size());
  for (const auto& e : v) {
    E x{};
    // A null element is the zero value, as for a member.
    if (!e.is_null()) {
      if (auto s = ReadValue(e, key, x); !s) return s;
    }
    tmp.push_back(std::move(x));
  }
  out = std::move(tmp);
  return {};
}

}  // namespace

template <class T>
Status ReadField(const Json& obj, std::string_view key, T& out) {
  if (!obj.is_object()) return Fail(Errorf("json: cannot read field {} from a value of kind {}", key, Kind(obj)));
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  T tmp{};
  if (auto s = ReadValue(*it, key, tmp); !s) return s;
  out = std::move(tmp);
  return {};
}

template Status ReadField(const Json&, std::string_view, bool&);
template Status ReadField(const Json&, std::string_view, std::string&);
template Status ReadField(const Json&, std::string_view, int64_t&);
template Status ReadField(const Json&, std::string_view, int&);
template Status ReadField(const Json&, std::string_view, double&);
template Status ReadField(const Json&, std::string_view, std::vector<std::string>&);
template Status ReadField(const Json&, std::string_view, std::vector<int64_t>&);
template Status ReadField(const Json&, std::string_view, Json&);

void SetOmitEmpty(Json& obj, std::string_view key, const std::string& v) {
  if (!v.empty()) obj[std::string(key)] = v;
}
void SetOmitEmpty(Json& obj, std::string_view key, bool v) {
  if (v) obj[std::string(key)] = v;
}
void SetOmitEmpty(Json& obj, std::string_view key, int64_t v) {
  if (v != 0) obj[std::string(key)] = v;
}
void SetOmitEmpty(Json& obj, std::string_view key, const std::vector<std::string>& v) {
  if (!v.empty()) obj[std::string(key)] = v;
}

}  // namespace veltra::core

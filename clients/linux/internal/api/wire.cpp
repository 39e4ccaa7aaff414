#include "api/wire.h"

#include <utf8proc.h>

namespace veltra::api {

core::Status ValidateRawJson(std::string_view raw, std::string_view what) {
  if (auto doc = core::ParseJson(raw); !doc) {
    return core::Fail(core::Error::Wrap(std::string("invalid ") + std::string(what), std::move(doc).error()));
  }
  return {};
}

std::string SpliceRawJson(std::string_view raw_key, std::string_view raw, std::string_view text_key,
                          std::string_view text) {
  std::string out = "{";
  out += core::DumpJson(core::Json(std::string(raw_key)));
  out += ':';
  out.append(raw);
  out += ',';
  out += core::DumpJson(core::Json(std::string(text_key)));
  out += ':';
  out += core::DumpJson(core::Json(std::string(text)));
  out += '}';
  return out;
}

std::string NormaliseEmail(std::string_view email) {
  std::string lower;
  lower.reserve(email.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(email.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(email.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // Not UTF-8: the byte is kept as it is.
      lower.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    lower.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = lower.find_first_not_of(kSpace);
  if (begin == std::string::npos) return {};
  const size_t end = lower.find_last_not_of(kSpace);
  return lower.substr(begin, end - begin + 1);
}

}  // namespace veltra::api

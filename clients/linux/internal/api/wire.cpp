#include "api/wire.h"

#include <utf8proc.h>

#include "core/text.h"
#include "models/auth.h"

namespace veltra::api {

namespace {

// What a server sent, fit for an error's text: only printable ASCII kept,
// at most 64 characters of it.
std::string OutsideText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c > ' ' && c < 0x7f && out.size() < 64) out.push_back(c);
  }
  return out;
}

// The media type of a Content-Type header: parameters such as the charset
// dropped.
std::string MediaType(std::string_view header) { return OutsideText(header.substr(0, header.find(';'))); }

// The host that a Location names: "https://user@host:port/path" and
// "//host/path" name one (without the user or the port; an IPv6 address in
// its brackets); a path, or a reference without an authority, names none.
std::string_view LocationHost(std::string_view location) {
  const auto found = core::UrlAuthority(location, true);
  if (!found) return {};
  const std::string_view authority = *found;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

core::Error NotJSON(const HttpResponse& answer, const core::Error& parse_error) {
  return NotJSONAnswer{static_cast<int>(answer.status), answer.cut, MediaType(answer.content_type),
                       parse_error.Message()}
      .ToError();
}

core::Error Redirected(const HttpResponse& answer) {
  return RedirectAnswer{static_cast<int>(answer.status), OutsideText(LocationHost(answer.location))}.ToError();
}

StatusError StatusOf(const HttpResponse& answer) {
  StatusError se;
  se.Code = static_cast<int>(answer.status);
  if (answer.body.empty()) return se;
  auto doc = core::ParseJson(answer.body);
  if (!doc) {
    se.ForeignBody = true;
    return se;
  }
  // JSON that is not an error object (an array, a number, a member of the
  // wrong type) is still the service's: it only names no message.
  models::APIError e;
  if (FromJson(*doc, e)) {
    se.Message = std::move(e.Error);
    se.MFAMethods = std::move(e.MFAMethods);
  }
  return se;
}

core::Result<std::string> RawJsonBody(core::Result<HttpResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  if (!answer->body.empty()) {
    if (auto doc = core::ParseJson(answer->body); !doc) return std::unexpected(NotJSON(*answer, doc.error()));
  }
  return std::move(answer->body);
}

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

namespace {

// The code points of Unicode's White_Space property.
bool IsSpace(utf8proc_int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

core::Error TransportFailure(std::string_view request_failed, std::string_view read_failed, core::Error err) {
  const std::string_view context = err.Is(kErrAnswerBody) ? read_failed : request_failed;
  return core::Error::Wrap(context, std::move(err));
}

std::string NormaliseEmail(std::string_view email) {
  std::string lower;
  lower.reserve(email.size());
  // Byte range of the text between leading and trailing white space.
  size_t begin = std::string::npos;
  size_t end = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(email.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(email.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    const size_t at = lower.size();
    if (n <= 0) {
      // Not UTF-8: the byte is kept as it is.
      lower.push_back(static_cast<char>(*p));
      ++p;
      --left;
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
      lower.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
      p += n;
      left -= n;
      if (IsSpace(cp)) continue;
    }
    if (begin == std::string::npos) begin = at;
    end = lower.size();
  }
  if (begin == std::string::npos) return {};
  return lower.substr(begin, end - begin);
}

}  // namespace veltra::api

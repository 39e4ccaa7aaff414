// Helpers the operations share: decoding answers, building bodies that
// splice raw JSON, and normalising e-mail addresses.
#pragma once

#include <string>
#include <string_view>

#include "api/errors.h"
#include "api/transport.h"
#include "core/error.h"
#include "core/json.h"

namespace veltra::api {

// Sent with every request.
inline constexpr std::string_view kUserAgent = "Veltra-VPN-Linux/1.0";

// The error for a success answer whose body does not parse as JSON: a
// NotJSONAnswer with its status, its media type and the parser's error,
// and whether the size limit cut the body.
core::Error NotJSON(const HttpResponse& answer, const core::Error& parse_error);

// True for the statuses of a redirect, 300 to 399 but 304: a 304 answers
// a conditional request, which the client never makes, and points nowhere.
inline bool IsRedirect(long status) { return status >= 300 && status < 400 && status != 304; }

// The error for a redirect: a RedirectAnswer with its status and the host
// its Location names.
core::Error Redirected(const HttpResponse& answer);

// The StatusError of an answer of 400 or above: the `error` and
// `mfa_methods` members of a JSON error body. A body that does not parse
// as JSON at all, whatever its media type, marks it ForeignBody.
StatusError StatusOf(const HttpResponse& answer);

// Decodes an answer's body into a record; an empty body is the zero record.
// A body that is not JSON gives NotJSON; a record that does not fit gives
// the decoding error as it is.
template <class T>
core::Result<T> DecodeBody(core::Result<HttpResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  T out{};
  if (answer->body.empty()) return out;
  auto doc = core::ParseJson(answer->body);
  if (!doc) return std::unexpected(NotJSON(*answer, doc.error()));
  if (auto st = FromJson(*doc, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

// The body of an answer that is handed on as raw JSON, checked to be one
// JSON document (NotJSON otherwise); an empty body is returned as it is.
core::Result<std::string> RawJsonBody(core::Result<HttpResponse> answer);

// Checks that `raw` is one JSON document; `what` names it in the error.
core::Status ValidateRawJson(std::string_view raw, std::string_view what);

// {"<raw_key>":<raw>,"<text_key>":"<text>"}, the raw JSON copied byte for
// byte. The keys are given in lexical order.
std::string SpliceRawJson(std::string_view raw_key, std::string_view raw, std::string_view text_key,
                          std::string_view text);

// A transport failure in the words of its step: before the answer's head
// arrived the request failed ("request failed: ..."); after it, reading
// the answer did ("read response: ...").
core::Error TransportFailure(std::string_view request_failed, std::string_view read_failed, core::Error err);

// Lower-cased (Unicode simple case mapping), then trimmed of surrounding
// white space.
std::string NormaliseEmail(std::string_view email);

}  // namespace veltra::api

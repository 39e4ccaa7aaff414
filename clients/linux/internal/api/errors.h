// Failures of the account API client.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::api {

// An answer with status 400 or above. It travels as the typed payload of a
// core::Error, so it is found again through any number of wraps.
struct StatusError {
  int Code = 0;
  std::string Message;  // the `error` member of the error body, or empty
  std::vector<std::string> MFAMethods;
  // The body was not JSON at all: a page of a proxy, a CDN or a maintenance
  // page in front of the API, not the service's own answer. Its status says
  // nothing about the sign-in: the tokens stay and the session goes on. (An
  // empty body or any JSON is the service's.)
  bool ForeignBody = false;

  // The server's message, else "HTTP <code>".
  std::string Text() const;
  core::Error ToError() const;
};

// An answer with a success status whose body is not JSON: a captive
// portal's or a proxy's page, a body cut short, or one cut at the size
// limit (which the text then names). Its text says so in the
// user's terms, with the status and the content type; the parser's own
// words stay here, for a log, and are never shown.
struct NotJSONAnswer {
  int Code = 0;
  bool Cut = false;         // the body passed kMaxBody and was cut there
  std::string ContentType;  // the media type as sent (parameters dropped), or empty
  std::string Detail;       // the JSON parser's error

  std::string Text() const;
  core::Error ToError() const;
};

// An answer of 300 to 399. The client follows no redirect (the pins bind
// the API host alone), so an API that moved or a misrouted proxy is an
// error, never a success. Its text names the Location's host when it has
// one: "unexpected redirect (HTTP 301 to other.example)".
struct RedirectAnswer {
  int Code = 0;
  std::string Host;  // of the Location, cleaned as a media type is; or empty

  std::string Text() const;
  core::Error ToError() const;
};

// An answer of a status the client never expects and that is neither a
// success, a redirect nor an error: a 304 (the client asks nothing
// conditionally), for instance. "unexpected status (HTTP 304)".
struct UnexpectedStatus {
  int Code = 0;

  std::string Text() const;
  core::Error ToError() const;
};

// The StatusError inside `err`, or null.
const StatusError* AsStatusError(const core::Error& err);

// True for a StatusError of `code`, wrapped or not, that is the service's
// own answer: not ForeignBody, since a page in front of the API says
// nothing of the sign-in or the connection.
bool IsServiceStatus(const core::Error& err, int code);

// True for the service's own 401, 402 or 403 (IsServiceStatus): the
// signed-in session is over.
bool IsTerminalAuthError(const core::Error& err);

// An authenticated operation found no readable tokens; nothing was sent.
inline const core::Sentinel kErrNotLoggedIn{"not logged in (run: veltra-vpn login)"};
// A request was answered 401 and the refresh of the access token reached
// no verdict: it failed on the way, was answered by a page in front of the
// service, a redirect, a 429 or a 5xx, or its success could not be read.
// The tokens stay and the session goes on; the error carries the cause
// and none of the first answer's StatusError.
inline const core::Sentinel kErrAccessNotRenewed{"could not renew the access token"};
// The request's deadline passed / its stop token fired.
inline const core::Sentinel kErrDeadlineExceeded{"context deadline exceeded"};
inline const core::Sentinel kErrCanceled{"context canceled"};
// The API host presented no certificate whose key is pinned.
inline const core::Sentinel kErrPinMismatch{"certificate pin verification failed"};
// The host name of the API could not be resolved.
inline const core::Sentinel kErrNameResolution{"name resolution failed"};
// The transport failed after the answer's head had arrived, while its body
// was read: the request itself went through. It marks the transport's
// error (core::Error::Mark); the client words it "read response: ...".
inline const core::Sentinel kErrAnswerBody{"read response"};

}  // namespace veltra::api

/*
 * Words the client's typed failures and finds them again. Text() builds the user's line from a
 * failure's fields, and ToError() passes that line and the struct to core::Error as its payload,
 * from which AsStatusError gets a StatusError back by type. Both predicates go through
 * ServiceStatus, so a 401 with a foreign body satisfies neither.
 */
#include "api/errors.h"

#include <fmt/format.h>

namespace veltra::api {

std::string StatusError::Text() const { return Message.empty() ? fmt::format("HTTP {}", Code) : Message; }

core::Error StatusError::ToError() const { return core::Error::WithPayload(Text(), *this); }

std::string NotJSONAnswer::Text() const {
  // A cut body is told apart first, since its fault is its length and the hint at a captive portal
  // would mislead.
  if (Cut) {
    return fmt::format("the service's answer passed the 10 MiB limit (HTTP {}, {})", Code,
                       ContentType.empty() ? "no content type" : ContentType);
  }
  return fmt::format("the service's answer was not JSON (HTTP {}, {}); a captive portal or proxy may be in the way",
                     Code, ContentType.empty() ? "no content type" : ContentType);
}

core::Error NotJSONAnswer::ToError() const { return core::Error::WithPayload(Text(), *this); }

std::string RedirectAnswer::Text() const {
  if (Host.empty()) return fmt::format("unexpected redirect (HTTP {})", Code);
  return fmt::format("unexpected redirect (HTTP {} to {})", Code, Host);
}

core::Error RedirectAnswer::ToError() const { return core::Error::WithPayload(Text(), *this); }

std::string UnexpectedStatus::Text() const { return fmt::format("unexpected status (HTTP {})", Code); }

core::Error UnexpectedStatus::ToError() const { return core::Error::WithPayload(Text(), *this); }

const StatusError* AsStatusError(const core::Error& err) { return err.As<StatusError>(); }

namespace {

// The StatusError inside `err` when the service itself gave it, or null.
const StatusError* ServiceStatus(const core::Error& err) {
  const StatusError* s = AsStatusError(err);
  // A foreign body counts as no status at all, so callers need only test for null.
  return s != nullptr && !s->ForeignBody ? s : nullptr;
}

}  // namespace

bool IsServiceStatus(const core::Error& err, int code) {
  const StatusError* s = ServiceStatus(err);
  return s != nullptr && s->Code == code;
}

bool IsTerminalAuthError(const core::Error& err) {
  const StatusError* s = ServiceStatus(err);
  // Other refusals, such as a 410 or 429, do not end the session here.
  return s != nullptr && (s->Code == 401 || s->Code == 402 || s->Code == 403);
}

}  // namespace veltra::api

// The text of one HTTP/1.1 request as it goes on the wire.
#pragma once

#include <string>
#include <string_view>

#include "api/transport.h"
#include "core/error.h"

namespace veltra::api {

// The request line with the path exactly as given, "Host", the caller's
// header lines in their order, "Accept-Encoding: gzip", and "Content-Length"
// for a body (also an empty one for POST and PUT, which always carry one),
// then the body. A method, path or header line that would break the framing
// (blanks or line breaks where none belong) is refused.
core::Result<std::string> RequestText(const HttpRequest& req, std::string_view host_header);

}  // namespace veltra::api

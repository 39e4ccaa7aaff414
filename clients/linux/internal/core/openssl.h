// OpenSSL failures as error values.
#pragma once

#include <string_view>

#include "core/error.h"

namespace veltra::core {

// "<what>: <the oldest queued OpenSSL error>", or just `what` when OpenSSL
// queued nothing. The queue is emptied, so a later failure does not report
// this one.
Error OpenSSLError(std::string_view what);

}  // namespace veltra::core

// The transport's dial: the API host by name, and when the name does not
// resolve, the control plane's cached addresses in their order, each with
// the requested port.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/origin.h"
#include "api/request_wait.h"
#include "core/error.h"
#include "core/files.h"

namespace veltra::api {

// Addresses to try when the host name does not resolve: "ip:port" or
// "[ipv6]:port" texts (the port is ignored; the requested one is used).
using Fallback = std::function<std::vector<std::string>(const std::string& host)>;

// Dials the origin. When that fails on name resolution (and only then),
// each cached address whose host is an IP literal is dialled in turn, each
// attempt with a connect time-out of its own within the request's
// deadline; the first connection made
// is returned. When none connects, also when the request's deadline or
// stop comes while they are dialled, the error is the lookup's.
core::Result<core::Fd> DialControlPlane(const Origin& origin, const Fallback& fallback, const RequestWait& wait);

}  // namespace veltra::api

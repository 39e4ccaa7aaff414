// The API's origin, "https://host:port" and nothing after the port: the
// host to dial, name in the certificate and SNI, and the Host header.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::api {

struct Origin {
  std::string host;  // a name, or an IP address without brackets
  int port = 443;
  bool ip_literal = false;

  // "host" or "host:port" (the port when it is not 443), an IPv6 address
  // in brackets.
  std::string HostHeader() const;
};

// The origin of `text`, or "invalid API origin %q: want https://host:port".
core::Result<Origin> ParseOrigin(std::string_view text);

// True for an IPv4 or IPv6 address literal (no brackets, no zone).
bool IsIPLiteral(const std::string& host);

}  // namespace veltra::api

// The wg-quick configuration text of a connection, built from the account
// API's connect answer. Every value from the server is checked here, before
// it can reach the interface's configuration file: keys must look like
// WireGuard keys, addresses must parse, and nothing may carry a line break
// or another control character that would add a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "models/connect.h"

namespace veltra::tunnel {

// The fields of a single-hop connect answer that the text is made of.
struct ConnectAnswer {
  std::string server_public_key;
  std::string tunnel_ip;
  std::string dns;  // comma-separated; empty: no DNS line
  std::string server_endpoint;
  std::string preshared_key;  // empty: no pre-shared key line
};

// A multi-hop answer: the same peer fields plus the route for the comment.
struct MultiHopAnswer {
  ConnectAnswer peer;
  int64_t hops = 0;
  std::string entry_country;
  std::string relay_country;
  std::string exit_country;
};

// The configuration text of a connect answer, or the first check that
// fails (nothing is built then). The answer's PresharedKey must already hold
// the opened pre-shared key.
core::Result<std::string> BuildSingleHopConfig(std::string_view private_key, const models::ConnectResponse& answer);
// Ends with the comment "# N-hop: ENTRY > RELAY > EXIT", which readers of the
// file look for ("-hop:") to tell a multi-hop route.
core::Result<std::string> BuildMultiHopConfig(std::string_view private_key, const models::MultiHopResponse& answer);

// The same on the fields alone.
core::Result<std::string> BuildSingleHopConfig(std::string_view private_key, const ConnectAnswer& answer);
core::Result<std::string> BuildMultiHopConfig(std::string_view private_key, const MultiHopAnswer& answer);

// The configuration text with its peer's "Endpoint = <server_endpoint>"
// line pointed at `local_endpoint` instead (the stealth transport's local
// end). A text without that line comes back as it was.
core::Result<std::string> ReplacePeerEndpoint(std::string_view config_text, std::string_view server_endpoint,
                                              std::string_view local_endpoint);

// 44 characters of the standard base64 alphabet ("=" included anywhere).
core::Status validateBase64Key(std::string_view field, std::string_view value);
// No line feed, carriage return, NUL or other control character below 32
// except the horizontal tab.
core::Status validateConfigValue(std::string_view field, std::string_view value);
// The tunnel address is an IP address or a CIDR prefix; every comma-separated
// piece of a non-empty DNS list is an IP address.
core::Status validateServerAddrs(std::string_view tunnel_ip, std::string_view dns);

}  // namespace veltra::tunnel

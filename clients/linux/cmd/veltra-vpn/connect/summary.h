// The lines connect prints under its finished checklist: where the tunnel
// goes and what protects it.
#pragma once

#include <string>
#include <vector>

#include "veltra-vpn/session/grant.h"

namespace veltra::cmd {

// What the road found and turned on, beside the answer itself.
struct SummaryFacts {
  std::string server_name;  // single-hop display name; may be empty
  bool stealth = false;
  bool split = false;
  bool dns = false;
  bool padding = false;
};

// In this order: Route (multi-hop) or Server, Endpt and Tunnel (single-hop;
// Server only with a name); PQ; then Stealth, Split, DNS and Pad for what
// is on. The answer's pre-shared key is there by now, so PQ always shows.
std::vector<std::string> connectSummary(const Grant& grant, const SummaryFacts& facts);

}  // namespace veltra::cmd

/*
 * Checks the shape of server IDs and country codes by ASCII ranges, so "us-1" passes as an ID and
 * "us" fails as a country code.
 */
#include "veltra-vpn/program.h"

namespace veltra::cmd {

bool isServerID(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool isCountryCode(std::string_view s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
}

}  // namespace veltra::cmd

/*
 * Fails both starting the transport and opening its log with kErrStealthUnavailable, and makes
 * stopping it do nothing.
 */
#include "tunnel/stealth.h"

namespace veltra::tunnel {

core::Result<std::string> StartWstunnel(const std::string&, const std::string&, const std::string&) {
  return std::unexpected(core::Error(kErrStealthUnavailable));
}

void StopWstunnel() {}

core::Result<core::Fd> OpenWstunnelLog() { return std::unexpected(core::Error(kErrStealthUnavailable)); }

}  // namespace veltra::tunnel

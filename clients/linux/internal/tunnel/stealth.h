// The stealth transport: WireGuard carried over WebSocket/TLS by a wstunnel
// child. This build has no transport: starting one fails, so a connect with
// stealth on refuses to go direct, and stopping is a no-op.
#pragma once

#include <string>

#include "core/error.h"
#include "core/files.h"

namespace veltra::tunnel {

inline const core::Sentinel kErrStealthUnavailable{"the stealth transport is not available in this build"};

// Starts the transport towards `obfuscation_endpoint` for the WireGuard
// server `server_endpoint`; returns the local endpoint to put in the
// configuration's Endpoint line.
core::Result<std::string> StartWstunnel(const std::string& obfuscation_endpoint, const std::string& server_endpoint,
                                        const std::string& sni);
// Stops the child this process started; a no-op without one.
void StopWstunnel();
// Opens "wstunnel.log" in the runtime directory for the transport's output.
core::Result<core::Fd> OpenWstunnelLog();

}  // namespace veltra::tunnel

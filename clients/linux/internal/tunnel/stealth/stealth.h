// The stealth transport: WireGuard carried over WebSocket/TLS by a wstunnel
// child. WireGuard sends to a local UDP port; wstunnel forwards it to the
// server's real WireGuard endpoint from the far side of the WebSocket. One
// child per process; starts and stops are serialised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace veltra::tunnel {

// Where the copy installed with the program lives; preferred over PATH.
inline constexpr std::string_view kBundledWstunnel = "/usr/lib/veltra-vpn/wstunnel";
inline constexpr std::string_view kWstunnelLocalHost = "127.0.0.1";
inline constexpr int kWstunnelLocalPort = 51821;
// The socket mark of wstunnel's own connection: wg-quick's mark, so the
// connection is routed by the main table and never into the tunnel.
inline constexpr std::string_view kWstunnelSocketMark = "51820";
inline constexpr std::string_view kWstunnelLogFile = "wstunnel.log";

// Starts the transport towards the stealth endpoint (an IP literal and a
// port, "wss://" added when no scheme is given; "ws://" is refused) for the
// WireGuard server endpoint (an IP literal and a numeric port). The
// server's certificate is always verified; a non-empty server name also
// overrides SNI. Any running child is stopped first. Returns the local
// endpoint ("127.0.0.1:51821") for the configuration's Endpoint line; on
// error nothing this call started is left running.
core::Result<std::string> StartWstunnel(const std::string& obfuscation_endpoint, const std::string& server_endpoint,
                                        const std::string& sni);
// Stops the child this process started (SIGTERM, SIGKILL after 3 s); a no-op
// without one. Never fails.
void StopWstunnel();

// Opens "wstunnel.log" in the runtime directory (created 0700) for writing,
// created 0600 and truncated, and makes it where the child's output goes.
// The caller owns the returned descriptor.
core::Result<core::Fd> OpenWstunnelLog();
std::string WstunnelLogPath();
// Where the child's standard output and error go: this descriptor (kept
// open by a duplicate of its own), or the process's standard error for -1.
void SetWstunnelLogWriter(int fd);

// The argument vector after the executable for tunnel spec `spec`
// ("udp://127.0.0.1:51821:HOST:PORT"), wss URL `url` and server name `sni`.
core::Result<std::vector<std::string>> wstunnelArgs(const std::string& spec, const std::string& url,
                                                    const std::string& sni);
// The checks of a stealth server name (trimmed, lower case).
core::Status checkStealthSNI(std::string_view name);
// The bundled copy when it exists (and is root's and not writable by
// others), else wstunnel on PATH under the privileged-program check.
core::Result<std::string> lookupWstunnel();

// Test seams: the bundled copy's place (empty restores the fixed path).
void SetBundledWstunnelPathForTesting(std::string path);

}  // namespace veltra::tunnel

// The control plane's addresses: the account API must stay reachable while
// the kill switch blocks everything else, and the API client must reach it
// when name resolution fails. Both are served by one cache, kept in memory
// and in "controlplane.json" of the runtime directory.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/resolve.h"

namespace veltra::tunnel {

inline constexpr std::string_view kControlPlaneFile = "controlplane.json";
inline constexpr std::chrono::seconds kControlPlaneResolveLimit{3};

struct controlPlaneEndpoint {
  std::string ip;  // canonical address text; empty: no address
  int port = 0;

  bool operator==(const controlPlaneEndpoint&) const = default;
};

// Records the API's host and port from its base address ("https://host:8443";
// no port or an empty one means 443) and, when the cache is empty, fills it
// from the file. A text that is not a URL with a host changes nothing.
void SetControlPlane(std::string_view base_url);

// The cached addresses as "ip:port" ("[v6]:port"), for the API dialer's
// fallback. Falls back to the file when nothing is cached in memory. Never
// waits for a resolution in progress.
std::vector<std::string> ControlPlaneCache();

// What the kill switch must let through: the host itself when it is an IP
// address; otherwise its addresses resolved now (within 3 s, replacing the
// cache and, as root, the file), or the cache when resolution fails.
std::vector<controlPlaneEndpoint> controlPlanePermits();

std::string controlPlaneCachePath();
// The file's list; empty when it is missing or damaged.
std::vector<controlPlaneEndpoint> loadControlPlaneCache();
// Writes the file (root only; failures ignored).
void saveControlPlaneCache(const std::vector<controlPlaneEndpoint>& list);

// Test seams: the resolver used by controlPlanePermits (empty restores
// ResolveHost), and a return to the start-of-process state.
void SetResolverForTesting(Resolver resolver);
void ResetControlPlaneForTesting();

}  // namespace veltra::tunnel

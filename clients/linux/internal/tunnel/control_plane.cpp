/*
 * Turns the API's base address into the endpoints that the kill switch lets through and the API
 * dialer can fall back on. SetControlPlane parses the address into a host and port and seeds an
 * empty in-memory cache from disk. controlPlanePermits later resolves that host and, on success,
 * replaces the cache and then the file, while ControlPlaneCache formats what is already known
 * without resolving. They share the globals under one mutex and copy them out first, so slow work
 * runs unlocked.
 */
#include "tunnel/control_plane.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

// Guards host, port, cache and the resolver; held only to copy or replace
// them, never across a resolution or a file access.
std::mutex g_cache_mu;
std::string g_host;
int g_port = 0;
std::vector<controlPlaneEndpoint> g_cache;
Resolver g_resolver;

struct HostPort {
  std::string host;
  int port;
};

bool hostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_' || c == '~';
}

// Port text after a colon: empty or out of range means the default 443; a
// non-digit (a sign included) makes the address invalid.
std::optional<int> parsePort(std::string_view p) {
  if (p.empty()) return 443;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int v = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  // Overflow is reported through ec, so a run of digits too long for an int lands here as well:
  // "70000" and "0" both give 443, while "8443" is kept.
  if (ec != std::errc() || end != p.data() + p.size() || v <= 0 || v > 65535) return 443;
  return v;
}

// scheme "://" [userinfo "@"] host [":" port] [path/query/fragment]
std::optional<HostPort> parseBaseURL(std::string_view url) {
  const auto found = core::UrlAuthority(url);
  if (!found) return std::nullopt;
  const std::string_view authority = *found;

  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[2001:db8::7]:8443" close is 12, so host is the 11 characters between the brackets and
    // the rest is ":8443".
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (!host.empty() && !canonicalIP(host)) return std::nullopt;
    if (host.find(':') == std::string_view::npos && !host.empty()) return std::nullopt;
  } else {
    // An IPv6 address without brackets is refused below: cutting "2001:db8::7" at its last colon
    // leaves "2001:db8:", and hostNameChar rejects the colons.
    auto c = authority.rfind(':');
    host = authority.substr(0, c);
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    for (char ch : host) {
      if (!hostNameChar(ch)) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  auto p = parsePort(port);
  if (!p) return std::nullopt;
  return HostPort{std::string(host), *p};
}

std::string formatEndpoint(const controlPlaneEndpoint& e) {
  std::string ip = canonicalIP(e.ip).value_or(e.ip);
  std::string port = std::to_string(e.port);
  if (ip.find(':') != std::string::npos) return "[" + ip + "]:" + port;
  return ip + ":" + port;
}

}  // namespace

std::string controlPlaneCachePath() { return runtimePath(kControlPlaneFile); }

// One malformed entry discards the whole list, so a damaged file never yields a partial one. An
// empty "ip" is not malformed; ControlPlaneCache skips such entries later.
std::vector<controlPlaneEndpoint> loadControlPlaneCache() {
  auto text = core::ReadFileNoFollow(controlPlaneCachePath(), 1 << 20);
  if (!text) return {};
  auto j = core::ParseJson(*text);
  if (!j || !j->is_array()) return {};
  std::vector<controlPlaneEndpoint> out;
  for (const auto& item : *j) {
    if (!item.is_object()) return {};
    std::string ip;
    int64_t port = 0;
    if (!core::ReadField(item, "ip", ip) || !core::ReadField(item, "port", port)) return {};
    controlPlaneEndpoint e;
    if (!ip.empty()) {
      auto canon = canonicalIP(ip);
      if (!canon) return {};
      e.ip = std::move(*canon);
    }
    // The range is checked on the 64-bit value, before the cast could cut a huge number down to a
    // plausible port.
    if (port < 0 || port > 65535) return {};
    e.port = static_cast<int>(port);
    out.push_back(std::move(e));
  }
  return out;
}

void saveControlPlaneCache(const std::vector<controlPlaneEndpoint>& list) {
  if (effectiveUid() != 0) return;
  core::Json j = core::Json::array();
  for (const auto& e : list) {
    core::Json o = core::Json::object();
    o["ip"] = e.ip;
    o["port"] = e.port;
    j.push_back(std::move(o));
  }
  std::string text;
  try {
    text = core::DumpJson(j);
  } catch (const std::exception&) {
    return;
  }
  if (!ensureRuntimeDir()) return;
  (void)core::WriteFileAtomic(controlPlaneCachePath(), text, 0600);
}

void SetControlPlane(std::string_view base_url) {
  auto hp = parseBaseURL(base_url);
  if (!hp) return;
  bool need_load = false;
  {
    std::lock_guard lock(g_cache_mu);
    g_host = hp->host;
    g_port = hp->port;
    need_load = g_cache.empty();
  }
  if (!need_load) return;
  auto loaded = loadControlPlaneCache();
  std::lock_guard lock(g_cache_mu);
  // The file was read without the lock, so another thread may have stored freshly resolved
  // addresses meanwhile; checking again keeps those over the older file.
  if (g_cache.empty()) g_cache = std::move(loaded);
}

std::vector<controlPlaneEndpoint> controlPlanePermits() {
  std::string host;
  int port;
  std::vector<controlPlaneEndpoint> cache;
  Resolver resolve;
  {
    std::lock_guard lock(g_cache_mu);
    host = g_host;
    port = g_port;
    cache = g_cache;
    resolve = g_resolver ? g_resolver : Resolver(ResolveHost);
  }
  if (host.empty()) return cache;
  // An IP address host is its own answer: no lookup, and neither the cache nor the file is
  // touched.
  if (auto ip = canonicalIP(host)) return {{*ip, port}};

  auto addrs = resolve(host, kControlPlaneResolveLimit);
  if (!addrs || addrs->empty()) return cache;
  std::vector<controlPlaneEndpoint> permits;
  for (const auto& a : *addrs) {
    if (auto ip = canonicalIP(a)) permits.push_back({*ip, port});
  }
  if (permits.empty()) return cache;
  {
    std::lock_guard lock(g_cache_mu);
    // The list is replaced, not merged, so addresses the resolver no longer returns drop out.
    g_cache = permits;
  }
  saveControlPlaneCache(permits);
  return permits;
}

std::vector<std::string> ControlPlaneCache() {
  std::vector<controlPlaneEndpoint> cache;
  {
    std::lock_guard lock(g_cache_mu);
    cache = g_cache;
  }
  // The file's list is not put into g_cache, so each call reads the file again while memory stays
  // empty.
  if (cache.empty()) cache = loadControlPlaneCache();
  std::vector<std::string> out;
  for (const auto& e : cache) {
    if (e.ip.empty() || e.port == 0) continue;
    out.push_back(formatEndpoint(e));
  }
  return out;
}

void SetResolverForTesting(Resolver resolver) {
  std::lock_guard lock(g_cache_mu);
  g_resolver = std::move(resolver);
}

// The file is left in place, so a reset followed by SetControlPlane behaves like a new process
// start.
void ResetControlPlaneForTesting() {
  std::lock_guard lock(g_cache_mu);
  g_host.clear();
  g_port = 0;
  g_cache.clear();
  g_resolver = nullptr;
}

}  // namespace veltra::tunnel

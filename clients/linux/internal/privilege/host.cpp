/*
 * Builds the Host for the real machine from libc and core calls, and holds the current Host that
 * tests can swap. Callers without a Host of their own go through CurrentHost(), whose shared
 * pointer keeps the host alive while they use it, even if SetHost replaces it meanwhile.
 */
#include "privilege/host.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "core/swappable.h"

namespace veltra::privilege {
namespace {

// getpw*_r with a buffer that grows until the entry fits.
template <class Lookup>
std::optional<UserEntry> QueryUserDB(Lookup lookup) {
  // sysconf returns -1 when there is no fixed limit; the buffer then starts at 4096 bytes.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = lookup(&pw, buf.data(), buf.size(), &found);
    // Doubling stops at 1 MiB: from 4096 bytes that is eight steps, after which ERANGE is treated
    // as no entry.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    // The passwd strings point into buf, so they are copied into the entry before buf goes away.
    return UserEntry{pw.pw_name ? pw.pw_name : "", pw.pw_uid, pw.pw_gid, pw.pw_dir ? pw.pw_dir : ""};
  }
}

Host MakeSystemHost() {
  Host h;
  h.euid = [] { return geteuid(); };
  h.ruid = [] { return getuid(); };
  h.pid = [] { return getpid(); };
  h.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  h.user_by_name = [](const std::string& name) {
    return QueryUserDB(
        [&](passwd* pw, char* buf, size_t len, passwd** out) { return getpwnam_r(name.c_str(), pw, buf, len, out); });
  };
  h.user_by_id = [](uint32_t uid) {
    return QueryUserDB([&](passwd* pw, char* buf, size_t len, passwd** out) {
      return getpwuid_r(static_cast<uid_t>(uid), pw, buf, len, out);
    });
  };
  h.look_path = [](const std::string& name) -> std::optional<std::string> {
    auto p = core::LookPath(name);
    if (!p) return std::nullopt;
    return *p;
  };
  h.run = [](const std::vector<std::string>& argv, const core::RunOptions& opts) { return core::Run(argv, opts); };
  return h;
}

// constinit guarantees initialisation before any dynamic initialiser runs, so start-up code in
// other sources can already use it.
constinit core::Swappable<Host> g_hosts(&SystemHost);

}  // namespace

const Host& SystemHost() {
  static const Host host = MakeSystemHost();
  return host;
}

std::shared_ptr<const Host> CurrentHost() { return g_hosts.Current(); }

std::shared_ptr<const Host> SetHost(std::shared_ptr<const Host> host) { return g_hosts.Set(std::move(host)); }

std::optional<uint32_t> ParseID(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
  // Both tests are needed: "4294967296" sets ec for overflow, while "12x" parses 12 and leaves ptr
  // on the x.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

}  // namespace veltra::privilege

// What the path watcher compares: the machine's addresses outside the
// tunnel and its default routes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "tunnel/interface_addrs.h"
#include "tunnel/pathwatch/pathwatch.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

// An open failure gives "", which parses to no routes; a read error ends the loop and keeps the
// bytes read so far.
std::string readProcFile(const char* path) {
  std::string out;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Runs of blanks count as one separator, so "0003\t\t0" gives two fields, not three. The views
// point into `line`, whose text must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::vector<std::string> parseDefaultRoutes(std::string_view table) {
  std::vector<std::string> out;
  bool header = true;
  while (!table.empty()) {
    const size_t nl = table.find('\n');
    const std::string_view line = table.substr(0, nl);
    // A last line without a line feed is still handled: `substr` above takes the rest, and the
    // table becomes empty, which ends the loop.
    table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
    if (header) {
      header = false;
      continue;
    }
    const auto f = fields(line);
    // The size check comes first because blank or short lines reach this point. "wlan0 00000000
    // 0101A8C0" becomes "default wlan0 0101A8C0"; a destination of 0001A8C0 is dropped.
    if (f.size() >= 3 && f[1] == "00000000") out.push_back(fmt::format("default {} {}", f[0], f[2]));
  }
  return out;
}

std::vector<std::string> defaultRoutes() { return parseDefaultRoutes(readProcFile("/proc/net/route")); }

std::string pathFingerprint() {
  std::vector<std::string> lines;
  for (const auto& a : listInterfaceAddrs()) {
    // Without the name check, the tunnel's own addresses would alter the fingerprint.
    if (!a.up || a.loopback || a.name == kInterfaceName) continue;
    lines.push_back(a.prefix >= 0 ? fmt::format("{} {}/{}", a.name, a.address, a.prefix)
                                  : fmt::format("{} {}", a.name, a.address));
  }
  for (auto& r : defaultRoutes()) lines.push_back(std::move(r));
  // pathChangeRules::Event compares whole strings, so the same addresses listed in another order
  // must give the same text.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

}  // namespace veltra::tunnel

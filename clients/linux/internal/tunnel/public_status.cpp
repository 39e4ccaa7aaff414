#include "tunnel/public_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/files.h"
#include "core/json.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

// Serialises one read-modify-write (or a clear) within the process; other
// processes rely on the rename for never seeing a partial file.
std::mutex g_status_mu;

std::mutex g_status_path_mu;
std::string g_path_override;

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string publicStatusPath() {
  std::lock_guard lock(g_status_path_mu);
  return g_path_override.empty() ? std::string(kPublicStatusPath) : g_path_override;
}

void SetPublicStatusPathForTesting(std::string path) {
  std::lock_guard lock(g_status_path_mu);
  g_path_override = std::move(path);
}

std::string encodePublicStatus(const PublicStatus& s) {
  core::Json j = core::Json::object();
  j["killswitch_active"] = s.killswitch_active;
  core::SetOmitEmpty(j, "interface", s.interface);
  core::SetOmitEmpty(j, "server_id", s.server_id);
  core::SetOmitEmpty(j, "city", s.city);
  j["multi_hop"] = s.multi_hop;
  j["pq"] = s.pq;
  core::SetOmitEmpty(j, "split_tunnel", s.split_tunnel);
  j["connected_at"] = s.connected_at ? core::FormatRFC3339(*s.connected_at) : core::FormatRFC3339Zero();
  return core::DumpJson(j);
}

core::Result<PublicStatus> decodePublicStatus(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j) return core::Fail(j.error());
  PublicStatus s;
  std::string at;
  for (auto st :
       {core::ReadField(*j, "killswitch_active", s.killswitch_active), core::ReadField(*j, "interface", s.interface),
        core::ReadField(*j, "server_id", s.server_id), core::ReadField(*j, "city", s.city),
        core::ReadField(*j, "multi_hop", s.multi_hop), core::ReadField(*j, "pq", s.pq),
        core::ReadField(*j, "split_tunnel", s.split_tunnel), core::ReadField(*j, "connected_at", at)}) {
    if (!st) return core::Fail(st.error());
  }
  if (!at.empty()) {
    auto t = core::ParseRFC3339(at);
    if (!t) return core::Fail(t.error());
    s.connected_at = *t;
  }
  return s;
}

core::Result<PublicStatus> ReadPublicStatus() {
  auto text = core::ReadFileNoFollow(publicStatusPath(), 64 << 10);
  if (!text) return core::Fail(text.error());
  return decodePublicStatus(*text);
}

bool writePublicStatus(const PublicStatus& s) {
  std::string data;
  try {
    data = encodePublicStatus(s);
  } catch (const std::exception&) {
    return false;
  }
  const std::string path = publicStatusPath();
  std::string tmp = core::JoinPath(core::DirOf(path), ".status-XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  // fchmod rather than relying on the umask: readers need 0644 exactly.
  ok = ok && ::fchmod(fd, 0644) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

void UpdatePublicStatus(const std::function<void(PublicStatus&)>& mutate) {
  if (effectiveUid() != 0) return;
  std::lock_guard lock(g_status_mu);
  PublicStatus s;
  if (auto cur = ReadPublicStatus()) s = std::move(*cur);
  mutate(s);
  (void)writePublicStatus(s);
}

void ClearPublicStatus() {
  if (effectiveUid() != 0) return;
  std::lock_guard lock(g_status_mu);
  (void)::unlink(publicStatusPath().c_str());
}

}  // namespace veltra::tunnel

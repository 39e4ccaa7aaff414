/*
 * Keeps a status record in a JSON file that other processes can read. An update loads the current
 * record, lets the caller change it and replaces the file; updates and clears return at once
 * unless the effective user is root. Reads take no status lock, and each operation asks for the
 * path anew, so an override applies from the next call.
 */
#include "tunnel/public_status.h"

#include <unistd.h>

#include <mutex>

#include "core/files.h"
#include "core/json.h"
#include "models/codec.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

using models::codec::Keep;
using models::codec::Omit;

// The file's members in its key order.
const auto kPublicStatus = std::make_tuple(
    Keep("killswitch_active", &PublicStatus::killswitch_active), Omit("interface", &PublicStatus::interface),
    Omit("server_id", &PublicStatus::server_id), Omit("city", &PublicStatus::city),
    Keep("multi_hop", &PublicStatus::multi_hop), Keep("pq", &PublicStatus::pq),
    Omit("split_tunnel", &PublicStatus::split_tunnel), Keep("connected_at", &PublicStatus::connected_at));

// Serialises one read-modify-write (or a clear) within the process; other
// processes rely on the rename for never seeing a partial file.
std::mutex g_status_mu;

// Separate from g_status_mu, which UpdatePublicStatus and ClearPublicStatus hold while
// publicStatusPath locks this one; a single non-recursive mutex would deadlock there.
std::mutex g_status_path_mu;
std::string g_path_override;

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
  return core::DumpJson(models::codec::Encode(s, kPublicStatus));
}

core::Result<PublicStatus> decodePublicStatus(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j) return core::Fail(j.error());
  PublicStatus s;
  if (auto st = models::codec::Decode(*j, s, kPublicStatus, "PublicStatus"); !st) return core::Fail(st.error());
  return s;
}

core::Result<PublicStatus> ReadPublicStatus() {
  auto text = core::ReadFileNoFollow(publicStatusPath(), 64 << 10);
  if (!text) return core::Fail(text.error());
  return decodePublicStatus(*text);
}

// Mode 0644 lets processes without root read the file.
bool writePublicStatus(const PublicStatus& s) {
  return core::WriteFileAtomic(publicStatusPath(), encodePublicStatus(s), 0644, std::nullopt, ".status-").has_value();
}

void UpdatePublicStatus(const std::function<void(PublicStatus&)>& mutate) {
  if (effectiveUid() != 0) return;
  std::lock_guard lock(g_status_mu);
  PublicStatus s;
  // When the read or the decoding fails, `s` keeps its defaults, so the update starts afresh and
  // replaces the file.
  if (auto cur = ReadPublicStatus()) s = std::move(*cur);
  // Runs with g_status_mu held, so `mutate` must not call UpdatePublicStatus or ClearPublicStatus.
  // If it throws, nothing is written.
  mutate(s);
  (void)writePublicStatus(s);
}

// Sharing the updates' lock keeps a clear from landing between an update's read and its write,
// which would bring the old record back.
void ClearPublicStatus() {
  if (effectiveUid() != 0) return;
  std::lock_guard lock(g_status_mu);
  (void)::unlink(publicStatusPath().c_str());
}

}  // namespace veltra::tunnel

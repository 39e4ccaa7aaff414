/*
 * Keeps the connection record and the pending switch request as small files in the runtime
 * directory. Writers first ensure the directory, then replace the file atomically with mode 0600.
 * Readers refuse symbolic links and cap the size, and report failure as an absent value rather
 * than an error. No state is cached, so each call looks at the disk again.
 */
#include "tunnel/runtime_state/runtime_state.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/files.h"
#include "core/json.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

// The state and request files are a few hundred bytes; anything larger is
// not ours.
constexpr size_t kMaxSmallFile = 64 << 10;

void removeQuietly(const std::string& path) { (void)::unlink(path.c_str()); }

}  // namespace

std::string encodeState(const connectionState& s) {
  core::Json j = core::Json::object();
  j["config_path"] = s.config_path;
  j["connection_id"] = s.connection_id;
  j["interface"] = s.interface;
  // The key is written even without a time, as "0001-01-01T00:00:00Z".
  j["connected_at"] = s.connected_at ? core::FormatRFC3339(*s.connected_at) : core::FormatRFC3339Zero();
  j["pid"] = s.pid;
  return core::DumpJson(j);
}

std::optional<connectionState> decodeState(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j || !j->is_object()) return std::nullopt;
  connectionState s;
  std::string at;
  if (!core::ReadField(*j, "config_path", s.config_path) || !core::ReadField(*j, "connection_id", s.connection_id) ||
      !core::ReadField(*j, "interface", s.interface) || !core::ReadField(*j, "connected_at", at) ||
      !core::ReadField(*j, "pid", s.pid)) {
    return std::nullopt;
  }
  // An empty time leaves connected_at absent, but unparsable text rejects the whole record.
  if (!at.empty()) {
    auto t = core::ParseRFC3339(at);
    if (!t) return std::nullopt;
    s.connected_at = *t;
  }
  return s;
}

core::Status saveState(const connectionState& s) {
  if (auto st = ensureRuntimeDir(); !st) return st;
  std::string text;
  try {
    text = encodeState(s);
  } catch (const std::exception& e) {
    // Returning here leaves an earlier state file untouched, since nothing has been written yet.
    return core::Fail(core::Errorf("encode state: {}", e.what()));
  }
  // Replaced by rename rather than rewritten in place, so a reader never
  // sees half a file and mistakes a live owner for none.
  return core::WriteFileAtomic(runtimePath(kStateFile), text, 0600);
}

std::optional<connectionState> loadState() {
  auto text = core::ReadFileNoFollow(runtimePath(kStateFile), kMaxSmallFile);
  if (!text) return std::nullopt;
  return decodeState(*text);
}

void clearState() { removeQuietly(runtimePath(kStateFile)); }

bool isStateStale(const std::optional<connectionState>& s) {
  if (!s || s->pid == 0) return false;
  // A negative id would address a process group; such a record is junk.
  if (s->pid < 0 || s->pid > INT_MAX) return true;
  // Signal 0 delivers nothing and only tests the process. The range check above must come first: 1
  // << 40 cast to a 32-bit pid_t becomes 0, which addresses the caller's own process group and
  // would look alive.
  return ::kill(static_cast<pid_t>(s->pid), 0) != 0;
}

std::string LoadPersistedConnectionID() {
  auto s = loadState();
  return s ? s->connection_id : std::string();
}

void ClearPersistedState() { clearState(); }

core::Status WriteSwitchRequest(const std::string& server_id) {
  if (auto st = ensureRuntimeDir(); !st) return st;
  return core::WriteFileAtomic(runtimePath(kSwitchRequestFile), server_id, 0600);
}

std::string TakeSwitchRequest() {
  const std::string path = runtimePath(kSwitchRequestFile);
  auto text = core::ReadFileNoFollow(path, kMaxSmallFile);
  // Removal is tried before the read result is checked, so an unreadable or oversized request does
  // not linger for the next call.
  removeQuietly(path);
  if (!text) return {};
  return std::string(core::TrimSpace(*text));
}

void ClearSwitchRequest() { removeQuietly(runtimePath(kSwitchRequestFile)); }

}  // namespace veltra::tunnel

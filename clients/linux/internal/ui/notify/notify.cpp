/*
 * Builds a notify-send command line and runs it under a time limit. Send fills in the current host
 * and the default places, SendWith checks the on/off flag, and Command decides what to run, if
 * anything. For root it wraps the plain command in setpriv and env. A missing piece gives an empty
 * result, which SendWith drops silently.
 */
#include "ui/notify/notify.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>

#include "core/process.h"
#include "privilege/invoker.h"

namespace veltra::notify {

namespace {

// Atomic, so one thread may switch notifications while another sends. SendWith reads it once, at
// the start.
std::atomic<uint32_t> g_enabled{1};

constexpr auto kTimeout = std::chrono::seconds(3);

// stat follows symbolic links, so a link to an icon file counts; a directory does not.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Accepts any file type, since a session bus is normally a socket.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void SetEnabled(bool on) { g_enabled.store(on ? 1 : 0); }
bool Enabled() { return g_enabled.load() != 0; }

std::string Icon(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (IsRegularFile(c)) return c;
  }
  return "network-vpn";
}

std::optional<std::vector<std::string>> Command(std::string_view urgency, std::string_view summary,
                                                std::string_view body, const privilege::Host& host,
                                                const Places& places) {
  auto tool = host.look_path("notify-send");
  if (!tool) return std::nullopt;
  const std::vector<std::string> note = {
      *tool,
      "--app-name=Veltra VPN",
      "--urgency=" + std::string(urgency),
      "--icon=" + Icon(places.icons),
      std::string(summary),
      std::string(body),
  };
  // An ordinary user's notify-send finds the session bus by itself.
  if (host.euid() != 0) return note;

  // Root has no session bus: deliver as the user behind the elevation, on
  // that user's bus.
  const auto user = privilege::InvokingUser(host);
  if (!user) return std::nullopt;
  auto setpriv = host.look_path("setpriv");
  if (!setpriv) return std::nullopt;
  // With the default places, UID 1000 gives /run/user/1000 and /run/user/1000/bus.
  const std::string runtime = places.run_user + "/" + user->UID;
  const std::string bus = runtime + "/bus";
  if (!Exists(bus)) return std::nullopt;
  std::vector<std::string> argv = {
      *setpriv,
      "--reuid",
      user->UID,
      "--regid",
      user->GID,
      "--clear-groups",
      "env",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
      "XDG_RUNTIME_DIR=" + runtime,
  };
  // The note goes last because setpriv and env each execute whatever follows their own arguments;
  // by then the user, groups and bus variables are set.
  argv.insert(argv.end(), note.begin(), note.end());
  return argv;
}

void SendWith(std::string_view urgency, std::string_view summary, std::string_view body, const privilege::Host& host,
              const Places& places) {
  if (!Enabled()) return;
  auto argv = Command(urgency, summary, body, host, places);
  if (!argv) return;
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  opts.timeout = kTimeout;
  // A failure or a time-out has nowhere useful to go: a notification is a
  // courtesy, never a reason to stop.
  (void)core::Run(*argv, opts);
}

void Send(std::string_view urgency, std::string_view summary, std::string_view body) {
  SendWith(urgency, summary, body, *privilege::CurrentHost(), Places{});
}

}  // namespace veltra::notify

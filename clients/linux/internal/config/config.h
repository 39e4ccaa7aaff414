// The user's settings, kept as "config.json" in the private configuration
// directory of the invoking user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace veltra::config {

// A field added here is also a line of config.json's member list (kFields
// in config.cpp), which the reader and the writer both walk.
struct Config {
  bool KillSwitch = false;
  bool MultiHop = false;
  std::string ExitCountry;
  std::string ExitServerID;
  bool Padding = false;
  bool DNSBlocking = false;
  bool Obfuscation = false;
  std::string DNSServer;
  bool AllowLAN = false;
  bool NotificationsOff = false;
  std::vector<std::string> SplitTunnelApps;
  std::vector<std::string> FavoriteServers;
  std::vector<std::string> RecentServers;  // newest first
  int64_t LastUpdateCheck = 0;             // Unix seconds
  std::string ServerFilter;
  std::string ServerSort;
  std::string Theme;

  bool operator==(const Config&) const = default;
};

// Kill switch on, exit country "DE", DNS server "10.0.0.1", the rest empty.
Config DefaultConfig();

// The settings: the defaults when "config.json" is missing or is not a
// valid settings document; an error only when it exists and cannot be read.
core::Result<Config> Load();
// Rewrites "config.json" from `cfg` (the last save wins). A file there that
// does not read as settings is first kept as "config.json.bad" (mode 0600),
// with a warning on standard error.
core::Status Save(const Config& cfg);
// Save for a process that holds its settings for long (the terminal UI)
// while the connect command writes the file too: the fields that command
// owns (recent_servers, last_update_check) are first taken into `cfg`
// from the file as it is now, so the save never drops what it wrote
// meanwhile. A file that does not read as settings gives nothing. Like
// Save the write is atomic: a failed one leaves the file as it was.
core::Status SaveMerged(Config& cfg);

// "tokens.enc" in the configuration directory (also where other files of
// the directory, like the UI's session log, are placed beside).
std::string TokensPath();
// The configuration directory itself (not created).
std::string ConfigDir();

// The file's text form and its reading, for callers that already hold the
// bytes (and for fuzzing): DecodeConfig fails on anything that is not a
// settings document.
std::string EncodeConfig(const Config& cfg);
core::Result<Config> DecodeConfig(std::string_view text);

}  // namespace veltra::config

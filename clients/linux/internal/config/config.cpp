#include "config/config.h"

#include <algorithm>
#include <tuple>

#include "config/owner.h"
#include "config/private_dir.h"
#include "core/console.h"
#include "models/codec.h"

namespace veltra::config {
namespace {

constexpr const char* kConfigFile = "config.json";
// Where a settings file that no longer reads as settings is kept.
constexpr const char* kDamagedFile = "config.json.bad";
// A settings file is a few kilobytes; anything near this is not ours.
constexpr size_t kMaxConfigBytes = 1 << 20;

using models::codec::Keep;
using models::codec::Omit;

// The members of config.json in file order, each with its field and
// whether it is left out while empty: EncodeConfig and DecodeConfig both
// walk this one list, so the writer and the reader cannot drift apart. A
// new setting is its field in Config and one line here.
constexpr auto kFields = std::make_tuple(
    Keep("kill_switch", &Config::KillSwitch), Keep("multi_hop", &Config::MultiHop),
    Keep("exit_country", &Config::ExitCountry), Omit("exit_server_id", &Config::ExitServerID),
    Keep("traffic_padding", &Config::Padding), Keep("dns_blocking", &Config::DNSBlocking),
    Keep("obfuscation", &Config::Obfuscation), Omit("dns_server", &Config::DNSServer),
    Omit("allow_lan", &Config::AllowLAN), Omit("notifications_off", &Config::NotificationsOff),
    Omit("split_tunnel_apps", &Config::SplitTunnelApps), Omit("favorite_servers", &Config::FavoriteServers),
    Omit("recent_servers", &Config::RecentServers), Omit("last_update_check", &Config::LastUpdateCheck),
    Omit("server_filter_option", &Config::ServerFilter), Omit("server_sort_option", &Config::ServerSort),
    Omit("theme", &Config::Theme));

}  // namespace

Config DefaultConfig() {
  Config c;
  c.KillSwitch = true;
  c.ExitCountry = "DE";
  c.DNSServer = "10.0.0.1";
  return c;
}

std::string EncodeConfig(const Config& c) { return core::DumpJsonIndented(models::codec::Encode(c, kFields), 2); }

core::Result<Config> DecodeConfig(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j) return core::Fail(j.error());
  // Absent members and nulls (a null document too) stay at the zero value;
  // the first member of the wrong type fails the whole document.
  Config c;
  if (auto st = models::codec::Decode(*j, c, kFields, "Config"); !st) return core::Fail(st.error());
  return c;
}

core::Result<Config> Load() {
  auto host = privilege::CurrentHost();
  const OwnerInfo owner = Owner(*host);
  auto dir = PrivateDir::Open(owner, *host);
  if (!dir) {
    if (dir.error().Is(core::kErrNotExist)) return DefaultConfig();
    return core::Fail(core::Error::Wrap("read config file", dir.error()));
  }
  auto text = dir->ReadFile(kConfigFile, kMaxConfigBytes);
  if (!text) {
    if (text.error().Is(core::kErrNotExist)) return DefaultConfig();
    return core::Fail(core::Error::Wrap("read config file", text.error()));
  }
  // A damaged file reads as the defaults and stays as it is; the next save
  // keeps it beside before writing (KeepDamaged).
  auto cfg = DecodeConfig(*text);
  if (!cfg) return DefaultConfig();
  return *cfg;
}

namespace {

// A file that Load read as the defaults (it does not decode, or it is far
// too large) holds the user's settings in some damaged form: before it is
// written over, it is kept beside as config.json.bad, with one warning.
core::Status KeepDamaged(const PrivateDir& dir) {
  auto old = dir.ReadFile(kConfigFile, kMaxConfigBytes);
  core::Status kept;
  if (old && !DecodeConfig(*old)) {
    kept = dir.WriteFile(kDamagedFile, *old);
  } else if (!old && old.error().Is(core::kErrTooLarge)) {
    kept = dir.MoveAside(kConfigFile, kDamagedFile);
  } else {
    return {};
  }
  if (!kept) {
    return core::Fail(
        core::Error::Wrap(fmt::format("write config file: keep the damaged {}", kConfigFile), kept.error()));
  }
  core::Warnf("{} did not hold valid settings; it is kept as {}", dir.PathOf(kConfigFile), dir.PathOf(kDamagedFile));
  return {};
}

core::Result<PrivateDir> EnsureDir() {
  auto host = privilege::CurrentHost();
  return PrivateDir::Ensure(Owner(*host), *host);
}

core::Status WriteTo(const PrivateDir& dir, const Config& cfg) {
  if (auto ok = KeepDamaged(dir); !ok) return ok;
  if (auto ok = dir.WriteFile(kConfigFile, EncodeConfig(cfg)); !ok) {
    return core::Fail(core::Error::Wrap("write config file", ok.error()));
  }
  return {};
}

}  // namespace

core::Status Save(const Config& cfg) {
  auto dir = EnsureDir();
  if (!dir) return core::Fail(dir.error());
  return WriteTo(*dir, cfg);
}

core::Status SaveMerged(Config& cfg) {
  auto dir = EnsureDir();
  if (!dir) return core::Fail(dir.error());
  if (auto text = dir->ReadFile(kConfigFile, kMaxConfigBytes)) {
    if (auto now = DecodeConfig(*text)) {
      cfg.RecentServers = std::move(now->RecentServers);
      cfg.LastUpdateCheck = std::max(cfg.LastUpdateCheck, now->LastUpdateCheck);
    }
  }
  return WriteTo(*dir, cfg);
}

std::string ConfigDir() {
  auto host = privilege::CurrentHost();
  return ConfigPath(Owner(*host), *host);
}

std::string TokensPath() { return ConfigDir() + "/tokens.enc"; }

}  // namespace veltra::config

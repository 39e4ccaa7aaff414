#include "config/config.h"

#include <algorithm>

#include "config/owner.h"
#include "config/private_dir.h"
#include "core/console.h"

namespace veltra::config {
namespace {

constexpr const char* kConfigFile = "config.json";
// Where a settings file that no longer reads as settings is kept.
constexpr const char* kDamagedFile = "config.json.bad";
// A settings file is a few kilobytes; anything near this is not ours.
constexpr size_t kMaxConfigBytes = 1 << 20;

}  // namespace

Config DefaultConfig() {
  Config c;
  c.KillSwitch = true;
  c.ExitCountry = "DE";
  c.DNSServer = "10.0.0.1";
  return c;
}

std::string EncodeConfig(const Config& c) {
  core::Json j = core::Json::object();
  j["kill_switch"] = c.KillSwitch;
  j["multi_hop"] = c.MultiHop;
  j["exit_country"] = c.ExitCountry;
  core::SetOmitEmpty(j, "exit_server_id", c.ExitServerID);
  j["traffic_padding"] = c.Padding;
  j["dns_blocking"] = c.DNSBlocking;
  j["obfuscation"] = c.Obfuscation;
  core::SetOmitEmpty(j, "dns_server", c.DNSServer);
  core::SetOmitEmpty(j, "allow_lan", c.AllowLAN);
  core::SetOmitEmpty(j, "notifications_off", c.NotificationsOff);
  core::SetOmitEmpty(j, "split_tunnel_apps", c.SplitTunnelApps);
  core::SetOmitEmpty(j, "favorite_servers", c.FavoriteServers);
  core::SetOmitEmpty(j, "recent_servers", c.RecentServers);
  core::SetOmitEmpty(j, "last_update_check", c.LastUpdateCheck);
  core::SetOmitEmpty(j, "server_filter_option", c.ServerFilter);
  core::SetOmitEmpty(j, "server_sort_option", c.ServerSort);
  core::SetOmitEmpty(j, "theme", c.Theme);
  return core::DumpJsonIndented(j, 2);
}

core::Result<Config> DecodeConfig(std::string_view text) {
  auto j = core::ParseJson(text);
  if (!j) return core::Fail(j.error());
  Config c;
  // A JSON null decodes to the zero record, as an absent member does.
  if (j->is_null()) return c;
  core::Status st;
  auto field = [&](std::string_view key, auto& out) {
    if (st) st = core::ReadField(*j, key, out);
  };
  field("kill_switch", c.KillSwitch);
  field("multi_hop", c.MultiHop);
  field("exit_country", c.ExitCountry);
  field("exit_server_id", c.ExitServerID);
  field("traffic_padding", c.Padding);
  field("dns_blocking", c.DNSBlocking);
  field("obfuscation", c.Obfuscation);
  field("dns_server", c.DNSServer);
  field("allow_lan", c.AllowLAN);
  field("notifications_off", c.NotificationsOff);
  field("split_tunnel_apps", c.SplitTunnelApps);
  field("favorite_servers", c.FavoriteServers);
  field("recent_servers", c.RecentServers);
  field("last_update_check", c.LastUpdateCheck);
  field("server_filter_option", c.ServerFilter);
  field("server_sort_option", c.ServerSort);
  field("theme", c.Theme);
  if (!st) return core::Fail(st.error());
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

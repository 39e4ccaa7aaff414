// The account, its settings, subscription, billing, devices and passkeys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace veltra::models {

// The settings the account keeps on the server.
struct UserSettings {
  bool KillSwitch = false;
  bool TrafficPadding = false;
  bool DNSBlocking = false;
  bool AutoConnect = false;
  std::string AutoConnectMode;  // omitted when empty
  std::vector<std::string> SplitTunnelApps;
  std::vector<std::string> FavoriteServers;
  bool Obfuscation = false;
  std::string CustomDNS;                   // omitted when empty
  std::vector<std::string> RecentServers;  // omitted when empty

  bool operator==(const UserSettings&) const = default;
};

struct SubscriptionInfo {
  std::string Plan;
  std::string Status;
  std::string CurrentPeriodEnd;  // omitted when empty

  bool operator==(const SubscriptionInfo&) const = default;
};

struct AccountInfo {
  std::string ID;
  std::string Email;
  std::string Role;
  std::string VeltraPlan;  // "pro", "plus", anything else: no paid plan
  bool VPNAccess = false;
  bool TotpActive = false;
  bool HasRecovery = false;
  UserSettings Settings;
  std::optional<SubscriptionInfo> Subscription;  // omitted when absent

  // The plan's display name: the subscription's plan key in title case, else
  // the name of the account's plan key.
  std::string PlanName() const;

  bool operator==(const AccountInfo&) const = default;
};

struct BillingStatus {
  std::string Status;
  std::string Plan;
  std::string PaymentMethod;
  std::string CurrentPeriodEnd;

  bool operator==(const BillingStatus&) const = default;
};

struct DeviceInfo {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::string LastSeen;

  bool operator==(const DeviceInfo&) const = default;
};

// Answer of the device list.
struct DeviceListResponse {
  std::vector<DeviceInfo> Devices;
  int64_t Count = 0;

  bool operator==(const DeviceListResponse&) const = default;
};

// Answer of signing out every device.
struct SignOutAllResponse {
  int64_t DevicesRemoved = 0;

  bool operator==(const SignOutAllResponse&) const = default;
};

struct PasskeyInfo {
  std::string ID;
  std::string Name;
  std::string CreatedAt;

  bool operator==(const PasskeyInfo&) const = default;
};

struct PasskeyListResponse {
  std::vector<PasskeyInfo> Credentials;
  int64_t Count = 0;
  int64_t Limit = 0;

  bool operator==(const PasskeyListResponse&) const = default;
};

struct CheckoutRequest {
  std::string Plan;

  bool operator==(const CheckoutRequest&) const = default;
};

struct CheckoutResponse {
  std::string URL;

  bool operator==(const CheckoutResponse&) const = default;
};

// A purchasable plan; never sent as JSON.
struct CheckoutPlan {
  std::string_view Arg;  // short name
  std::string_view Key;  // sent as `plan` to the checkout
  std::string_view Desc;
};

// The plans the terminal UI offers, in the order it shows them.
inline constexpr std::array<CheckoutPlan, 4> kCheckoutPlans = {{
    {"monthly", "vpn_standalone_monthly", "Plus - VPN only, billed monthly"},
    {"yearly", "vpn_standalone_yearly", "Plus - VPN only, billed yearly"},
    {"bundle-monthly", "bundle_monthly", "Pro - VPN + Veltra Mail, billed monthly"},
    {"bundle-yearly", "bundle_yearly", "Pro - VPN + Veltra Mail, billed yearly"},
}};

core::Json ToJson(const UserSettings& v);
core::Status FromJson(const core::Json& j, UserSettings& v);
core::Json ToJson(const SubscriptionInfo& v);
core::Status FromJson(const core::Json& j, SubscriptionInfo& v);
core::Json ToJson(const AccountInfo& v);
core::Status FromJson(const core::Json& j, AccountInfo& v);
core::Json ToJson(const BillingStatus& v);
core::Status FromJson(const core::Json& j, BillingStatus& v);
core::Json ToJson(const DeviceInfo& v);
core::Status FromJson(const core::Json& j, DeviceInfo& v);
core::Json ToJson(const DeviceListResponse& v);
core::Status FromJson(const core::Json& j, DeviceListResponse& v);
core::Json ToJson(const SignOutAllResponse& v);
core::Status FromJson(const core::Json& j, SignOutAllResponse& v);
core::Json ToJson(const PasskeyInfo& v);
core::Status FromJson(const core::Json& j, PasskeyInfo& v);
core::Json ToJson(const PasskeyListResponse& v);
core::Status FromJson(const core::Json& j, PasskeyListResponse& v);
core::Json ToJson(const CheckoutRequest& v);
core::Status FromJson(const core::Json& j, CheckoutRequest& v);
core::Json ToJson(const CheckoutResponse& v);
core::Status FromJson(const core::Json& j, CheckoutResponse& v);

}  // namespace veltra::models

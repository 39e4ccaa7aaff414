/*
 * Translates the account records to and from JSON and derives the plan's display name. Each record
 * has one constant table of keys and member pointers; ToJson hands the record and its table to
 * codec::Encode, FromJson hands them to codec::Decode, so both directions share the same keys.
 * Records inside records, such as the settings of an account or the entries of a device list, come
 * back through the overloads below. A new member therefore needs an entry in its table, or it is
 * neither sent nor read.
 */
#include "models/account.h"

#include "models/codec.h"

namespace veltra::models {
namespace {

using codec::Keep;
using codec::Omit;

// The kept lists are written as [] when empty, while an empty recent_servers is left out. On
// reading, a missing member changes nothing, so decoding into a record that already has recent
// servers keeps them.
const auto kUserSettings = std::make_tuple(
    Keep("kill_switch", &UserSettings::KillSwitch), Keep("traffic_padding", &UserSettings::TrafficPadding),
    Keep("dns_blocking", &UserSettings::DNSBlocking), Keep("auto_connect", &UserSettings::AutoConnect),
    Omit("auto_connect_mode", &UserSettings::AutoConnectMode),
    Keep("split_tunnel_apps", &UserSettings::SplitTunnelApps), Keep("favorite_servers", &UserSettings::FavoriteServers),
    Keep("obfuscation", &UserSettings::Obfuscation), Omit("custom_dns", &UserSettings::CustomDNS),
    Omit("recent_servers", &UserSettings::RecentServers));

// An empty period end is left out here, whereas kBilling writes the same key as an empty string.
const auto kSubscription =
    std::make_tuple(Keep("plan", &SubscriptionInfo::Plan), Keep("status", &SubscriptionInfo::Status),
                    Omit("current_period_end", &SubscriptionInfo::CurrentPeriodEnd));

// The two nested records decode differently. Settings is filled in place, so members missing from
// the JSON keep their old values. A given subscription is built from a default record and then
// replaces the old one whole; a missing or null one leaves the old one standing.
const auto kAccount =
    std::make_tuple(Keep("id", &AccountInfo::ID), Keep("email", &AccountInfo::Email), Keep("role", &AccountInfo::Role),
                    Keep("veltra_plan", &AccountInfo::VeltraPlan), Keep("vpn_access", &AccountInfo::VPNAccess),
                    Keep("totp_active", &AccountInfo::TotpActive), Keep("has_recovery", &AccountInfo::HasRecovery),
                    Keep("settings", &AccountInfo::Settings), Omit("subscription", &AccountInfo::Subscription));

const auto kBilling = std::make_tuple(Keep("status", &BillingStatus::Status), Keep("plan", &BillingStatus::Plan),
                                      Keep("payment_method", &BillingStatus::PaymentMethod),
                                      Keep("current_period_end", &BillingStatus::CurrentPeriodEnd));

const auto kDevice = std::make_tuple(Keep("id", &DeviceInfo::ID), Keep("name", &DeviceInfo::Name),
                                     Keep("platform", &DeviceInfo::Platform), Keep("last_seen", &DeviceInfo::LastSeen));

// The list is built aside and moved in once every entry has decoded, so a bad entry leaves the old
// list. A null entry becomes a default DeviceInfo. Count is taken as sent and not compared with
// the list's length.
const auto kDeviceList =
    std::make_tuple(Keep("devices", &DeviceListResponse::Devices), Keep("count", &DeviceListResponse::Count));

const auto kSignOutAll = std::make_tuple(Keep("devices_removed", &SignOutAllResponse::DevicesRemoved));

const auto kPasskey = std::make_tuple(Keep("id", &PasskeyInfo::ID), Keep("name", &PasskeyInfo::Name),
                                      Keep("created_at", &PasskeyInfo::CreatedAt));

// Count and limit are plain numbers from the JSON; decoding does not check one against the other.
const auto kPasskeyList =
    std::make_tuple(Keep("credentials", &PasskeyListResponse::Credentials), Keep("count", &PasskeyListResponse::Count),
                    Keep("limit", &PasskeyListResponse::Limit));

// For the plans in kCheckoutPlans this carries the Key, such as "bundle_monthly", not the Arg
// "bundle-monthly".
const auto kCheckoutRequest = std::make_tuple(Keep("plan", &CheckoutRequest::Plan));
const auto kCheckoutResponse = std::make_tuple(Keep("url", &CheckoutResponse::URL));

}  // namespace

// A present subscription decides the name whatever its status, and VeltraPlan is then not looked
// at.
std::string AccountInfo::PlanName() const {
  if (Subscription.has_value()) {
    std::string name = Subscription->Plan;
    bool word_start = true;
    // Works in place on a copy, one byte at a time: "vpn_standalone_monthly" becomes "Vpn
    // Standalone Monthly".
    for (char& c : name) {
      if (c == '_') c = ' ';
      // Only a to z is shifted, so digits, capitals and non-ASCII bytes pass unchanged, whatever
      // the locale.
      if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      // Tested after the underscore was replaced, so an underscore and a real space both start a
      // word.
      word_start = c == ' ';
    }
    return name;
  }
  // The match is exact and case-sensitive: "Pro" falls through to "Free".
  if (VeltraPlan == "pro") return "Veltra Pro";
  if (VeltraPlan == "plus") return "Veltra Mail Plus";
  return "Free";
}

core::Json ToJson(const UserSettings& v) { return codec::Encode(v, kUserSettings); }
// The quoted name only appears in the error text when the JSON is not an object; it plays no part
// in the lookup.
core::Status FromJson(const core::Json& j, UserSettings& v) {
  return codec::Decode(j, v, kUserSettings, "UserSettings");
}
// The codec templates find these overloads by argument-dependent lookup, so they have to stay in
// the namespace of the records.
core::Json ToJson(const SubscriptionInfo& v) { return codec::Encode(v, kSubscription); }
core::Status FromJson(const core::Json& j, SubscriptionInfo& v) {
  return codec::Decode(j, v, kSubscription, "SubscriptionInfo");
}
core::Json ToJson(const AccountInfo& v) { return codec::Encode(v, kAccount); }
core::Status FromJson(const core::Json& j, AccountInfo& v) { return codec::Decode(j, v, kAccount, "AccountInfo"); }
core::Json ToJson(const BillingStatus& v) { return codec::Encode(v, kBilling); }
core::Status FromJson(const core::Json& j, BillingStatus& v) { return codec::Decode(j, v, kBilling, "BillingStatus"); }
core::Json ToJson(const DeviceInfo& v) { return codec::Encode(v, kDevice); }
core::Status FromJson(const core::Json& j, DeviceInfo& v) { return codec::Decode(j, v, kDevice, "DeviceInfo"); }
core::Json ToJson(const DeviceListResponse& v) { return codec::Encode(v, kDeviceList); }
// Members are read in table order up to the first failure, so after an error the devices may be
// new while the count is still old.
core::Status FromJson(const core::Json& j, DeviceListResponse& v) {
  return codec::Decode(j, v, kDeviceList, "DeviceListResponse");
}
core::Json ToJson(const SignOutAllResponse& v) { return codec::Encode(v, kSignOutAll); }
core::Status FromJson(const core::Json& j, SignOutAllResponse& v) {
  return codec::Decode(j, v, kSignOutAll, "SignOutAllResponse");
}
core::Json ToJson(const PasskeyInfo& v) { return codec::Encode(v, kPasskey); }
core::Status FromJson(const core::Json& j, PasskeyInfo& v) { return codec::Decode(j, v, kPasskey, "PasskeyInfo"); }
core::Json ToJson(const PasskeyListResponse& v) { return codec::Encode(v, kPasskeyList); }
core::Status FromJson(const core::Json& j, PasskeyListResponse& v) {
  return codec::Decode(j, v, kPasskeyList, "PasskeyListResponse");
}
core::Json ToJson(const CheckoutRequest& v) { return codec::Encode(v, kCheckoutRequest); }
core::Status FromJson(const core::Json& j, CheckoutRequest& v) {
  return codec::Decode(j, v, kCheckoutRequest, "CheckoutRequest");
}
core::Json ToJson(const CheckoutResponse& v) { return codec::Encode(v, kCheckoutResponse); }
core::Status FromJson(const core::Json& j, CheckoutResponse& v) {
  return codec::Decode(j, v, kCheckoutResponse, "CheckoutResponse");
}

}  // namespace veltra::models

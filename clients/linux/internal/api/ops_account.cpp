// The signed-in account: devices, settings, passkeys, TOTP and billing.
#include "api/client.h"
#include "api/path.h"
#include "api/wire.h"

namespace veltra::api {
namespace {

// Carries out the requests on a signed-in account, each method making one call to Do with a fixed
// path. Answers with content go through DecodeBody into a model, or through RawJsonBody as text;
// for the others Done drops the body and keeps only success or the error. Input is checked before
// Do where it becomes part of the path or is spliced in as ready-made JSON, so a bad value sends
// no request. SignOutAllDevices also changes local state, as it clears the stored tokens.
core::Status Done(const core::Result<HttpResponse>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// Goes through a JSON value instead of joining strings, so quotes in a passkey name are left to
// DumpJson. A key given twice would keep its last value.
std::string Object(std::initializer_list<std::pair<const char*, std::string_view>> members) {
  core::Json body = core::Json::object();
  for (const auto& [k, v] : members) body[k] = std::string(v);
  return core::DumpJson(body);
}

}  // namespace

core::Result<models::AccountInfo> Client::GetAccount() {
  return DecodeBody<models::AccountInfo>(Do({}, "GET", "/api/v1/account", std::nullopt, true));
}

core::Result<std::vector<models::DeviceInfo>> Client::ListDevices() {
  auto r = DecodeBody<models::DeviceListResponse>(Do({}, "GET", "/api/v1/account/devices", std::nullopt, true));
  if (!r) return std::unexpected(std::move(r).error());
  // The list is a member of a local result, so without the move it would be copied.
  return std::move(r->Devices);
}

core::Status Client::RemoveDevice(std::string_view device_id) {
  // The id becomes part of the URL path. If PathSegment refuses it, the error is labelled "device
  // id" and nothing is sent.
  auto seg = PathSegment(device_id);
  if (!seg) return std::unexpected(core::Error::Wrap("device id", std::move(seg).error()));
  return Done(Do({}, "DELETE", "/api/v1/account/devices/" + *seg, std::nullopt, true));
}

core::Result<int64_t> Client::SignOutAllDevices() {
  auto r = DecodeBody<models::SignOutAllResponse>(
      Do({}, "POST", "/api/v1/account/devices/signout-all", std::string("{}"), true));
  // Cleared after the request but before its result is looked at, so this device forgets its
  // tokens even when the call failed and an error is returned.
  tokens_.clear();
  if (!r) return std::unexpected(std::move(r).error());
  return r->DevicesRemoved;
}

// Sends only the keys in the map; an empty map sends an empty object.
core::Status Client::UpdateSettings(const std::map<std::string, core::Json>& settings) {
  core::Json body = core::Json::object();
  for (const auto& [k, v] : settings) body[k] = v;  // std::map: lexical order
  return Done(Do({}, "PUT", "/api/v1/account/settings", core::DumpJson(body), true));
}

core::Result<std::string> Client::PasskeyRegisterBegin() {
  return RawJsonBody(Do({}, "POST", "/api/v1/account/webauthn/register/begin", std::string("{}"), true));
}

core::Status Client::PasskeyRegisterFinish(std::string_view attestation_json, std::string_view name) {
  // The attestation goes into the body as JSON text, not through a JSON value, so malformed text
  // has to be stopped before it spoils the whole body.
  if (auto st = ValidateRawJson(attestation_json, "attestation"); !st) return st;
  return Done(Do({}, "POST", "/api/v1/account/webauthn/register/finish",
                 SpliceRawJson("attestation", attestation_json, "name", name), true));
}

core::Result<models::PasskeyListResponse> Client::ListPasskeys() {
  return DecodeBody<models::PasskeyListResponse>(
      Do({}, "GET", "/api/v1/account/webauthn/credentials", std::nullopt, true));
}

// The id travels in the body, not in the path, so it needs no PathSegment check, unlike the one in
// RemoveDevice.
core::Status Client::RemovePasskey(std::string_view credential_id) {
  return Done(Do({}, "POST", "/api/v1/account/webauthn/remove", Object({{"credential_id", credential_id}}), true));
}

core::Status Client::RenamePasskey(std::string_view credential_id, std::string_view name) {
  return Done(Do({}, "POST", "/api/v1/account/webauthn/rename",
                 Object({{"credential_id", credential_id}, {"name", name}}), true));
}

core::Result<models::TOTPSetupResponse> Client::TOTPSetup() {
  return DecodeBody<models::TOTPSetupResponse>(Do({}, "POST", "/api/v1/account/totp/setup", std::string("{}"), true));
}

core::Status Client::TOTPVerify(std::string_view code) {
  return Done(
      Do({}, "POST", "/api/v1/account/totp/verify", models::Dump(models::TOTPCodeRequest{std::string(code)}), true));
}

core::Status Client::TOTPDisable(std::string_view code) {
  // A DELETE that carries a body: the code has to go along with the request.
  return Done(Do({}, "DELETE", "/api/v1/account/totp", models::Dump(models::TOTPCodeRequest{std::string(code)}), true));
}

core::Result<models::BillingStatus> Client::GetBillingStatus() {
  return DecodeBody<models::BillingStatus>(Do({}, "GET", "/api/v1/billing/status", std::nullopt, true));
}

core::Result<std::string> Client::CreateCheckout(std::string_view plan_key) {
  auto r = DecodeBody<models::CheckoutResponse>(Do({}, "POST", "/api/v1/billing/stripe/checkout",
                                                   models::Dump(models::CheckoutRequest{std::string(plan_key)}), true));
  if (!r) return std::unexpected(std::move(r).error());
  // Only the address is handed back; the rest of the answer is dropped.
  return std::move(r->URL);
}

}  // namespace veltra::api

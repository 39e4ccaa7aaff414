// The account API client: one per process, shared by every task.
//
// Every operation goes through one request engine: a 30 s deadline unless
// the caller's context has one, the user agent, the bearer token for
// authenticated calls (with a background refresh shortly before the access
// token expires, and one refresh-and-retry after the service's own 401),
// answers capped at 10 MiB, redirects turned into RedirectAnswer (never
// followed) and error statuses into StatusError. A 401 whose refresh
// reached no verdict is kErrAccessNotRenewed, not the 401: only the
// service's refusal of the refresh token ends the session.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/context.h"
#include "api/errors.h"
#include "api/refresher.h"
#include "api/token_store.h"
#include "api/transport.h"
#include "core/error.h"
#include "core/json.h"
#include "core/lookup.h"
#include "crypto/canary.h"
#include "models/models.h"

namespace veltra::crypto {
struct MailKeys;
struct Sealed;
struct RegeneratedRecovery;
struct Recovered;
}  // namespace veltra::crypto

namespace veltra::api {

inline constexpr std::chrono::seconds kDefaultTimeout{30};
inline constexpr std::chrono::seconds kMultiHopAttemptTimeout{60};

// The login hash sent in place of a password, from the password and the
// normalised e-mail address.
using LoginHashFn = std::function<core::Result<std::string>(std::string_view password, std::string_view email)>;

struct ClientOptions {
  std::string origin;  // "https://host:8443"
  std::vector<std::string> pins;
  std::string pinned_host;  // empty: the origin's host
  std::string ca_file;      // empty: the system's trusted roots
  TokenStore tokens;        // members left empty: the sealed token file
  LoginHashFn login_hash;   // empty: the account login hash
  Fallback fallback;        // may also be set later with SetControlPlaneFallback

  // The origin, pins and CA file the program was built with.
  static ClientOptions FromBuildSettings();
};

// The pins of a "a;b;c" list (the form of the build setting); empty
// entries are dropped.
std::vector<std::string> SplitPins(std::string_view text);

class Client {
 public:
  explicit Client(ClientOptions opts);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& BaseURL() const { return transport_.Origin(); }
  // Addresses to dial when the API's host name does not resolve.
  void SetControlPlaneFallback(Fallback fb);
  // Closes the kept connections (and keeps none in use now): the process
  // calls it whenever its network path changed (the tunnel up or down, the
  // kill switch armed or removed, another network), since a connection
  // that died silently would cost the next request its whole deadline.
  // Name lookups started from then on look up afresh instead of waiting
  // for one in flight, which asked the resolver of the old path.
  // The lookups move on first, so that a request between the two that
  // finds no kept connection does not join a lookup of the old path.
  void CloseIdleConnections() {
    core::NextLookupGeneration();
    transport_.CloseIdle();
  }

  // Sign-in and registration. Login returns the answer only when a second
  // factor is required (nothing is saved then); otherwise it saves the
  // tokens and returns nullopt.
  core::Result<std::optional<models::LoginResponse>> Login(std::string_view email, std::string_view password);
  core::Status Login2FA(std::string_view temp_token, std::string_view code);
  core::Status Register(std::string_view email, std::string_view password);
  // Tells the server, then deletes the tokens whatever it said; the error
  // is the server's refusal or failure (nothing was revoked there then).
  core::Status Logout();
  // Forgets the stored tokens without asking the service (after a password
  // reset the service has already revoked every session).
  void ClearTokens() { tokens_.clear(); }
  core::Result<std::string> WebAuthnBegin(std::string_view temp_token);  // raw assertion options
  core::Status WebAuthnFinish(std::string_view temp_token, std::string_view assertion_json);
  core::Result<models::RecoveryEnvelope> RecoveryStart(std::string_view email);
  core::Result<models::RecoveryCompleteResponse> RecoveryComplete(std::string_view email, std::string_view new_password,
                                                                  const models::RecoveryEnvelope& env,
                                                                  const crypto::Recovered& rec);

  // Servers, connections and public information.
  core::Result<std::vector<models::ServerInfo>> GetServers();
  // Up to four attempts, 200 ms, 1 s and 3 s apart; an answer below 500
  // (a redirect among them) ends the attempts.
  core::Result<models::ConnectResponse> Connect(const models::ConnectRequest& req);
  core::Result<models::MultiHopResponse> ConnectMultiHop(const models::MultiHopRequest& req);
  core::Status Disconnect(std::string_view connection_id);
  core::Status DisconnectCtx(const Context& ctx, std::string_view connection_id);
  core::Status Heartbeat(std::string_view connection_id);
  core::Result<models::WhoAmI> WhoAmICtx(const Context& ctx);
  core::Result<models::VersionInfo> GetVersion();
  core::Result<models::VersionInfo> GetVersionCtx(const Context& ctx);
  core::Result<crypto::WarrantCanary> GetWarrantCanary();
  // Fetches and verifies the canary; never fails: a fetch failure is a
  // result of its own (Not published for 501, else Unavailable).
  std::pair<std::optional<crypto::WarrantCanary>, crypto::CanaryResult> CanaryStatus();

  // The account.
  core::Result<models::AccountInfo> GetAccount();
  core::Result<std::vector<models::DeviceInfo>> ListDevices();
  core::Status RemoveDevice(std::string_view device_id);
  // Deletes the local tokens whatever the outcome.
  core::Result<int64_t> SignOutAllDevices();
  core::Status UpdateSettings(const std::map<std::string, core::Json>& settings);
  core::Status InitializeMailKeys(const crypto::MailKeys& keys);
  core::Result<crypto::Sealed> SealedMailKeys();
  core::Status RegenerateRecovery(const crypto::RegeneratedRecovery& rec);
  core::Result<std::string> PasskeyRegisterBegin();  // raw creation options
  core::Status PasskeyRegisterFinish(std::string_view attestation_json, std::string_view name);
  core::Result<models::PasskeyListResponse> ListPasskeys();
  core::Status RemovePasskey(std::string_view credential_id);
  core::Status RenamePasskey(std::string_view credential_id, std::string_view name);
  core::Result<models::TOTPSetupResponse> TOTPSetup();
  core::Status TOTPVerify(std::string_view code);
  core::Status TOTPDisable(std::string_view code);
  core::Result<models::BillingStatus> GetBillingStatus();
  core::Result<std::string> CreateCheckout(std::string_view plan_key);  // the checkout page's address

  // Ends the token refresh for good, when the process ends or the client
  // goes: a refresh that has not sent its request never does, one whose
  // request is on the wire has `bound` to bring in and save its answer.
  // Nothing of the client runs on once it returns; a request that needs a
  // refresh afterwards gets kErrAccessNotRenewed. Safe to call from any
  // thread, more than once; destroying the client ends it the same way.
  void Close(Clock::duration bound = kEndBound) { refresher_.End(bound); }

  // True while a token refresh runs (for tests).
  bool PreRefreshing() const { return refresher_.Running(); }
  // The requests waiting for a token refresh, and whether Close has begun
  // (for tests).
  size_t RefreshWaiters() const { return refresher_.Waiters(); }
  bool Closing() const { return refresher_.Ending(); }
  // The idle connections kept for reuse (for tests).
  size_t KeptConnections() const { return transport_.IdleHandles(); }
  // Waits for a token refresh to end (for tests).
  void WaitForPreRefresh() { refresher_.WaitIdle(); }

 private:
  // The request engine: the answer for a status below 300, else a
  // RedirectAnswer (300 to 399), UnexpectedStatus (304), a StatusError,
  // kErrAccessNotRenewed or the transport's failure.
  core::Result<HttpResponse> Do(const Context& ctx, std::string_view method, std::string path,
                                std::optional<std::string> body, bool auth);
  void MaybePreRefresh(const std::string& access_token);
  core::Status SaveSignIn(const models::TokenPair& tokens);
  core::Result<std::string> LoginHash(std::string_view password, std::string_view email) const;

  Transport transport_;
  TokenStore tokens_;
  LoginHashFn login_hash_;

  // Last: ended (its thread joined) before what it uses goes.
  Refresher refresher_{transport_, tokens_};
};

}  // namespace veltra::api

// Servers, connections, heartbeats and the public endpoints.
#include <thread>

#include "api/client.h"
#include "api/path.h"
#include "api/wire.h"

namespace veltra::api {
namespace {

using namespace std::chrono_literals;

// Pauses between connect attempts: after the first, second and third.
constexpr std::chrono::milliseconds kConnectPauses[] = {200ms, 1000ms, 3000ms};

// Repeats `attempt` until it succeeds, the server answers below 500 (an
// answer about the account, a redirect or a 304, which another try would
// not change), or four attempts have failed.
template <class F>
auto WithConnectRetries(F attempt) {
  // The loop has no end condition of its own; it ends through the returns below. The index is the
  // number of attempts that have already failed.
  for (size_t i = 0;; ++i) {
    auto r = attempt();
    if (r) return r;
    const core::Error& err = r.error();
    const StatusError* se = AsStatusError(err);
    // A 404 settles the matter at once, while a 503 is tried again. An error of none of these
    // three types, such as one without any answer, is not settled either and is retried.
    const bool settled = (se != nullptr && se->Code < 500) || err.As<RedirectAnswer>() != nullptr ||
                         err.As<UnexpectedStatus>() != nullptr;
    // With three pauses, the fourth failure has index 3 and returns here, before the sleep could
    // read past the end of the array. The last error is the one the caller sees.
    if (settled || i == std::size(kConnectPauses)) return r;
    // Blocks the calling thread: 200, 1000 and 3000 ms add up to 4.2 seconds, on top of the
    // attempts themselves.
    std::this_thread::sleep_for(kConnectPauses[i]);
  }
}

// Only the id is checked; the suffix is appended as it stands, so it should be fixed text such as
// "/heartbeat".
core::Result<std::string> ConnectionPath(std::string_view id, std::string_view suffix = {}) {
  auto seg = PathSegment(id);
  if (!seg) return std::unexpected(core::Error::Wrap("connection id", std::move(seg).error()));
  return "/api/v1/connect/" + *seg + std::string(suffix);
}

}  // namespace

core::Result<std::vector<models::ServerInfo>> Client::GetServers() {
  auto r = DecodeBody<models::ServerListResponse>(Do({}, "GET", "/api/v1/servers", std::nullopt, true));
  if (!r) return std::unexpected(std::move(r).error());
  return std::move(r->Servers);
}

core::Result<models::ConnectResponse> Client::Connect(const models::ConnectRequest& req) {
  // Written once and kept constant, since each attempt sends it again; moving it into the first
  // request would leave nothing for the second.
  const std::string body = models::Dump(req);
  return WithConnectRetries(
      [&] { return DecodeBody<models::ConnectResponse>(Do({}, "POST", "/api/v1/connect", body, true)); });
}

core::Result<models::MultiHopResponse> Client::ConnectMultiHop(const models::MultiHopRequest& req) {
  const std::string body = models::Dump(req);
  return WithConnectRetries([&] {
    // The context is made inside the lambda so that each attempt gets the full timeout. Made
    // outside, one deadline would cover all four attempts and their pauses.
    return DecodeBody<models::MultiHopResponse>(
        Do(Context::WithTimeout(kMultiHopAttemptTimeout), "POST", "/api/v1/connect/multihop", body, true));
  });
}

core::Status Client::Disconnect(std::string_view connection_id) { return DisconnectCtx({}, connection_id); }

core::Status Client::DisconnectCtx(const Context& ctx, std::string_view connection_id) {
  // A refused id returns here, labelled "connection id", before any request.
  auto path = ConnectionPath(connection_id);
  if (!path) return std::unexpected(std::move(path).error());
  auto r = Do(ctx, "DELETE", std::move(*path), std::nullopt, true);
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

core::Status Client::Heartbeat(std::string_view connection_id) {
  auto path = ConnectionPath(connection_id, "/heartbeat");
  if (!path) return std::unexpected(std::move(path).error());
  // Sends the JSON text null as its body and is tried once, without the retries of Connect.
  auto r = Do({}, "POST", std::move(*path), std::string("null"), true);
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

core::Result<models::WhoAmI> Client::WhoAmICtx(const Context& ctx) {
  return DecodeBody<models::WhoAmI>(Do(ctx, "GET", "/api/v1/whoami", std::nullopt, false));
}

core::Result<models::VersionInfo> Client::GetVersion() { return GetVersionCtx({}); }

core::Result<models::VersionInfo> Client::GetVersionCtx(const Context& ctx) {
  return DecodeBody<models::VersionInfo>(Do(ctx, "GET", "/api/v1/version", std::nullopt, false));
}

// Fetches and decodes only; the signature is checked in CanaryStatus.
core::Result<crypto::WarrantCanary> Client::GetWarrantCanary() {
  return DecodeBody<crypto::WarrantCanary>(Do({}, "GET", "/api/v1/canary", std::nullopt, false));
}

// The canary is filled in whenever it could be fetched, even if the check turns out badly, so
// callers must go by the result and not by its presence.
std::pair<std::optional<crypto::WarrantCanary>, crypto::CanaryResult> Client::CanaryStatus() {
  auto c = GetWarrantCanary();
  if (!c) {
    const StatusError* se = AsStatusError(c.error());
    // A 501 is read as a server that publishes no canary. Any other failure, a 500 or no answer at
    // all, gives Unavailable with the error's message.
    if (se != nullptr && se->Code == 501) {
      return {std::nullopt, {crypto::CanaryStatus::NotPublished, "The server is not serving a canary"}};
    }
    return {std::nullopt, {crypto::CanaryStatus::Unavailable, c.error().Message()}};
  }
  // The check has to be finished before the return below, which moves the canary out of the local
  // result.
  crypto::CanaryResult verdict =
      crypto::VerifyCanary(c->Statement, c->Date, c->NextUpdate, c->SigAlgo, c->Signature, c->PublicKey);
  return {std::move(*c), std::move(verdict)};
}

}  // namespace veltra::api

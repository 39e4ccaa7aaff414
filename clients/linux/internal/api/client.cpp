#include "api/client.h"

#include <fmt/format.h>

#include "api/wire.h"
#include "core/encoding.h"
#include "veltra/build_settings.h"

namespace veltra::api {
namespace {

TokenStore WithDefaults(TokenStore s) {
  const TokenStore file = ConfigTokenStore();
  if (!s.load) s.load = file.load;
  if (!s.save) s.save = file.save;
  if (!s.clear) s.clear = file.clear;
  if (!s.lock) s.lock = file.lock;
  return s;
}

// The `exp` claim of a JWT access token (Unix seconds), or 0 when the token
// is not a JWT with a non-zero integer `exp`.
int64_t TokenExpiry(const std::string& token) {
  const size_t dot = token.find('.');
  if (dot == std::string::npos) return 0;
  const size_t end = token.find('.', dot + 1);
  std::string_view payload = std::string_view(token).substr(dot + 1, end == std::string::npos ? end : end - dot - 1);
  // Base64url with or without its padding.
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto raw = core::Base64URLDecode(payload);
  if (!raw) return 0;
  auto doc = core::ParseJson(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
  if (!doc || !doc->is_object()) return 0;
  int64_t exp = 0;
  if (!core::ReadField(*doc, "exp", exp)) return 0;
  return exp;
}

}  // namespace

std::vector<std::string> SplitPins(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t semi = text.find(';');
    std::string_view pin = text.substr(0, semi);
    if (!pin.empty()) out.emplace_back(pin);
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

ClientOptions ClientOptions::FromBuildSettings() {
  ClientOptions o;
  o.origin = std::string(settings::kApiOrigin);
  o.pins = SplitPins(settings::kApiPins);
  o.ca_file = std::string(settings::kApiCaFile);
  return o;
}

Client::Client(ClientOptions opts)
    : transport_(TransportOptions{std::move(opts.origin), std::move(opts.pins), std::move(opts.pinned_host),
                                  std::move(opts.ca_file)}),
      tokens_(WithDefaults(std::move(opts.tokens))),
      login_hash_(std::move(opts.login_hash)) {
  if (opts.fallback) transport_.SetFallback(std::move(opts.fallback));
}

// The refresher, the last member, goes first and ends as Close does.
Client::~Client() = default;

void Client::SetControlPlaneFallback(Fallback fb) { transport_.SetFallback(std::move(fb)); }

core::Result<HttpResponse> Client::Do(const Context& ctx, std::string_view method, std::string path,
                                      std::optional<std::string> body, bool auth) {
  HttpRequest req;
  req.method = std::string(method);
  req.path = std::move(path);
  req.deadline = ctx.deadline.value_or(Clock::now() + kDefaultTimeout);
  req.stop = ctx.stop;
  req.headers.push_back(fmt::format("User-Agent: {}", kUserAgent));
  if (body) req.headers.emplace_back("Content-Type: application/json");
  req.body = std::move(body);

  std::string sent_access;
  if (auth) {
    auto tokens = tokens_.load();
    if (!tokens) return core::Fail(kErrNotLoggedIn);
    sent_access = std::move(tokens->AccessToken);
    req.headers.push_back("Authorization: Bearer " + sent_access);
    MaybePreRefresh(sent_access);
  }

  auto resp = transport_.Send(req);
  if (!resp) return core::Fail(TransportFailure("request failed", "read response", std::move(resp).error()));

  // Only the service's own 401 is a word on the access token: a page in
  // front of it that says 401 knows nothing of it, and a refresh would
  // spend and rotate the refresh token for nothing.
  if (resp->status == 401 && auth && !StatusOf(*resp).ForeignBody) {
    // The refresh runs on a thread of its own and this request waits for
    // it only within its own deadline and stop; one that gives up leaves
    // the refresh to save its answer (the refresher's header).
    Renewal renewal = refresher_.Await(req.deadline, req.stop, sent_access);
    // The 401 stands only when the service refused the refresh token or
    // there was none. Without a verdict the tokens are as good as before:
    // the error is that failure, not the 401, so that no reader takes it
    // for the end of the session.
    if (renewal.kind == Renewal::kUndecided) {
      return core::Fail(core::Error::Mark(core::Error::Wrap(kErrAccessNotRenewed.text, std::move(*renewal.cause)),
                                          kErrAccessNotRenewed));
    }
    if (renewal.kind == Renewal::kRenewed) {
      auto tokens = tokens_.load();
      if (!tokens) return core::Fail(core::Error::Wrap("load tokens after refresh", std::move(tokens).error()));
      req.headers.back() = "Authorization: Bearer " + tokens->AccessToken;
      auto retry = transport_.Send(req);
      if (!retry) {
        return core::Fail(TransportFailure("retry request failed", "read retry response", std::move(retry).error()));
      }
      resp = std::move(retry);
    }
  }

  // Redirects are not followed (the pins bind the API host alone), so the
  // request was not carried out where it was sent: an API that moved or a
  // misrouted proxy, never a success.
  if (IsRedirect(resp->status)) return core::Fail(Redirected(*resp));
  // A 304 (or another 3xx that leads nowhere) answers no request of ours.
  if (resp->status >= 300 && resp->status < 400) {
    return core::Fail(UnexpectedStatus{static_cast<int>(resp->status)}.ToError());
  }
  if (resp->status < 400) return std::move(*resp);
  return core::Fail(StatusOf(*resp).ToError());
}

void Client::MaybePreRefresh(const std::string& access_token) {
  if (access_token.empty()) return;
  const int64_t exp = TokenExpiry(access_token);
  if (exp == 0) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Compared without subtracting: `exp` comes from the server and may be any
  // 64-bit value.
  if (exp >= now + 60) return;
  refresher_.StartInBackground();  // unless one runs
}

}  // namespace veltra::api

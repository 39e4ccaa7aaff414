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

// A transport failure in the words of its step: before the answer's head
// arrived the request failed; after it, reading the answer did.
core::Error TransportFailure(std::string_view request_failed, std::string_view read_failed, core::Error err) {
  const std::string_view context = err.Is(kErrAnswerBody) ? read_failed : request_failed;
  return core::Error::Wrap(context, std::move(err));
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

Client::~Client() { WaitForPreRefresh(); }

void Client::SetControlPlaneFallback(Fallback fb) { transport_.SetFallback(std::move(fb)); }

void Client::WaitForPreRefresh() {
  std::lock_guard lock(refresher_mu_);
  if (refresher_.joinable()) refresher_.join();
}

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

  if (auth) {
    auto tokens = tokens_.load();
    if (!tokens) return core::Fail(kErrNotLoggedIn);
    req.headers.push_back("Authorization: Bearer " + tokens->AccessToken);
    MaybePreRefresh(tokens->AccessToken);
  }

  auto resp = transport_.Send(req);
  if (!resp) return core::Fail(TransportFailure("request failed", "read response", std::move(resp).error()));

  if (resp->status == 401 && auth && TryRefresh()) {
    auto tokens = tokens_.load();
    if (!tokens) return core::Fail(core::Error::Wrap("load tokens after refresh", std::move(tokens).error()));
    req.headers.back() = "Authorization: Bearer " + tokens->AccessToken;
    auto retry = transport_.Send(req);
    if (!retry) {
      return core::Fail(TransportFailure("retry request failed", "read retry response", std::move(retry).error()));
    }
    resp = std::move(retry);
  }

  // Redirects are not followed (the pins bind the API host alone), so the
  // request was not carried out where it was sent: an API that moved or a
  // misrouted proxy, never a success.
  if (IsRedirect(resp->status)) return core::Fail(Redirected(*resp));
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
  if (pre_refreshing_.exchange(true)) return;  // one background refresh at a time
  std::lock_guard lock(refresher_mu_);
  if (refresher_.joinable()) refresher_.join();  // the previous one has finished
  refresher_ = std::thread([this] {
    TryRefresh();
    pre_refreshing_.store(false);
  });
}

bool Client::TryRefresh() {
  std::lock_guard refresh(refresh_mu_);
  auto first = tokens_.load();
  if (!first) return false;

  // Across processes: whoever holds the lock refreshes; the others then
  // find a new refresh token and use it without spending their own.
  std::function<void()> unlock;
  if (auto l = tokens_.lock()) unlock = std::move(*l);
  struct Release {
    std::function<void()>& f;
    ~Release() {
      if (f) f();
    }
  } release{unlock};

  auto current = tokens_.load();
  if (!current) return false;
  if (current->RefreshToken != first->RefreshToken) return true;

  core::Json body = core::Json::object();
  body["refresh_token"] = current->RefreshToken;
  HttpRequest req;
  req.method = "POST";
  req.path = "/api/v1/auth/refresh";
  req.deadline = Clock::now() + kDefaultTimeout;
  req.headers = {"Content-Type: application/json", fmt::format("User-Agent: {}", kUserAgent)};
  req.body = core::DumpJson(body);

  auto resp = transport_.Send(req);
  if (!resp) return false;  // the server was not reached: the tokens stay
  if (resp->status == 200) {
    auto pair = models::Parse<models::TokenPair>(resp->body);
    if (!pair || pair->AccessToken.empty() || pair->RefreshToken.empty()) return false;
    return tokens_.save(*pair).has_value();
  }
  // A redirect, or a page that is not JSON at all (a proxy's, a CDN's, a
  // maintenance page), is not the service's word on the token: it stays.
  if (IsRedirect(resp->status) || (resp->status >= 400 && StatusOf(*resp).ForeignBody)) return false;
  // Any other answer refuses the refresh token (a revoked one may come
  // back as 404 or 410 as well as 401): the session is over. Only an
  // overloaded or failing server (429, 5xx) leaves the tokens for later.
  if (resp->status != 429 && resp->status < 500) tokens_.clear();
  return false;
}

}  // namespace veltra::api

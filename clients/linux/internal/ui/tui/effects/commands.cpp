/*
 * Builds the commands that fetch from the account service, push settings to it and drive the tick.
 * A constructor copies the client pointer out of the model and raises a loading flag where there
 * is one; the lambda it returns does the request later without touching the model. Service texts
 * pass through clean or cleanRecord before they enter a message. Nothing here lowers a loading
 * flag again.
 */
#include "ui/tui/effects/commands.h"

#include <optional>
#include <utility>

#include "api/client.h"
#include "config/tokens.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

loop::Cmd tick() {
  return loop::Tick("tick", kTickInterval, [](SystemTime at) -> loop::Msg { return tickMsg{at}; });
}

loop::Cmd fetchWho(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.who.loading = true;
  return loop::Do("fetchWho", [c]() -> loop::Msg {
    // The deadline is made inside the lambda, so it counts from the start of the request and not
    // from the creation of the command.
    auto who = c->WhoAmICtx(api::Context::WithTimeout(kWhoTimeout));
    if (!who) return whoMsg{std::nullopt, clean(who.error())};
    cleanRecord(*who);
    return whoMsg{std::move(*who), std::nullopt};
  });
}

loop::Cmd fetchServers(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.list.loading = true;
  return loop::Do("fetchServers", [c]() -> loop::Msg {
    auto list = c->GetServers();
    if (!list) return serversMsg{{}, clean(list.error())};
    for (auto& s : *list) cleanRecord(s);
    return serversMsg{std::move(*list), std::nullopt};
  });
}

namespace {

accountMsg accountSteps(api::Client& c) {
  accountMsg out;
  auto info = c.GetAccount();
  if (!info) {
    out.err = clean(info.error());
    // Stops at the first step, so a failed account costs one request and not four.
    return out;
  }
  cleanRecord(*info);
  out.info = std::move(*info);
  // From here on a failed step is skipped without a trace in the message, and the following steps
  // still run.
  if (auto b = c.GetBillingStatus()) {
    cleanRecord(*b);
    out.billing = std::move(*b);
  }
  if (auto p = c.ListPasskeys()) {
    for (auto& k : p->Credentials) cleanRecord(k);
    out.passkeys = std::move(p->Credentials);
  }
  if (auto d = c.ListDevices()) {
    for (auto& x : *d) cleanRecord(x);
    out.devices = std::move(*d);
  }
  return out;
}

}  // namespace

loop::Cmd fetchAccount(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.account.loading = true;
  return loop::Do("fetchAccount", [c]() -> loop::Msg { return accountSteps(*c); });
}

loop::Cmd fetchVersion(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  return loop::Do("fetchVersion", [c]() -> loop::Msg {
    auto v = c->GetVersionCtx(api::Context::WithTimeout(kVersionTimeout));
    if (!v) return versionMsg{};
    // A failed fetch gives the same message with both versions empty, and no error.
    return versionMsg{clean(v->LatestClientVersion), clean(v->MinClientVersion)};
  });
}

loop::Cmd fetchCanary(model& m) {
  api::Client* c = m.run.client;
  if (c == nullptr) return {};
  m.settings.canary.loading = true;
  return loop::Do("fetchCanary", [c]() -> loop::Msg {
    auto [canary, result] = c->CanaryStatus();
    if (canary) cleanRecord(*canary);
    // The result is cleaned and sent even when no canary came back, as it holds the outcome.
    cleanRecord(result);
    return canaryMsg{std::move(canary), std::move(result)};
  });
}

loop::Cmd recheckCanary(model& m) {
  // The flag is raised as soon as fetchCanary builds its command, so a second call is stopped even
  // before the first request has begun.
  if (m.run.client == nullptr || m.settings.canary.loading) return {};
  return fetchCanary(m);
}

loop::Cmd syncSettings(model& m, std::map<std::string, core::Json> values) {
  api::Client* c = m.run.client;
  if (c == nullptr || values.empty() || !m.fx.hasTokens() || m.account.sessionDead) return {};
  return loop::Do("syncSettings", [c, values = std::move(values)]() -> loop::Msg {
    if (auto st = c->UpdateSettings(values); !st) {
      return noticeMsg{"saved locally, not synced to your account: " + clean(st.error()).Message(),
                       noticeLevel::warning, true};
    }
    // An empty message: success changes nothing in the model.
    return {};
  });
}

loop::Cmd suspend(std::string label, std::function<core::Status()> fn, std::function<loop::Msg(core::Status)> then) {
  return loop::Suspend(std::move(label), [fn = std::move(fn), then = std::move(then)] { return then(fn()); });
}

}  // namespace veltra::tui

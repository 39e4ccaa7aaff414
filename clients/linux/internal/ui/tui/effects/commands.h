// The background commands that feed the model from the account service,
// and the tick. Each constructor runs on the loop and may mark the model
// (a loading flag); the command it returns runs on a worker, captures only
// copies (the client pointer, a settings map) and answers one message.
//
//   return loop::Batch(fetchWho(m), fetchServers(m));   // sets who.loading and list.loading
//
// Without a client (a model made for a test) a fetch is no command and
// marks nothing. Deadlines: whoami 8 s, version 5 s, the client's 30 s
// for everything else.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

inline constexpr std::chrono::milliseconds kTickInterval{250};
inline constexpr std::chrono::seconds kWhoTimeout{8};
inline constexpr std::chrono::seconds kVersionTimeout{5};

// One tick after 250 ms.
loop::Cmd tick();

loop::Cmd fetchWho(model& m);
loop::Cmd fetchServers(model& m);
// The account, then its billing status, passkeys and devices, one after
// another; only the account's failure is an error, the others just leave
// their part out.
loop::Cmd fetchAccount(model& m);
loop::Cmd fetchVersion(model& m);
loop::Cmd fetchCanary(model& m);
// fetchCanary unless one is already running.
loop::Cmd recheckCanary(model& m);

// Pushes account-side settings the caller has already saved locally. No
// command without a client, with an empty map, without a token file or
// with the session expired; a failed push is a warning notice and the
// local change stands.
loop::Cmd syncSettings(model& m, std::map<std::string, core::Json> values);

// Hands the terminal to `fn`, which uses the process's own streams (the
// security-key tools ask for a PIN there); `then` makes the answer from
// its outcome once the screen is back.
loop::Cmd suspend(std::string label, std::function<core::Status()> fn, std::function<loop::Msg(core::Status)> then);

}  // namespace veltra::tui

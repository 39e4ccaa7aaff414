// The account rows at the top of the Settings pane, what starts them (at
// once, or after a yes/no question), sign-out, and the account summary.
//
//   for (const auto& a : accountActions(m)) ...   // six rows signed in, three signed out
//   return accountShortcut(m, logoutAction(m));   // refuses while signed out
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

struct accountAction {
  std::string label;   // may carry styles
  std::string header;  // a section heading above the row; empty for none
  std::function<loop::Cmd(model&)> run;
  std::string confirm;  // the question asked before run; empty runs at once
};

// The end of the sign-out request: the service's refusal or failure, when
// it did not confirm the revocation (the local tokens are gone either way).
struct logoutMsg {
  std::optional<core::Error> err;
};

// Built anew on every call from the sign-in state and the account record.
std::vector<accountAction> accountActions(const model& m);
accountAction phraseAction(const model& m);
accountAction logoutAction(const model& m);

loop::Cmd startAccountAction(model& m, const accountAction& a);
// startAccountAction when signed in; "sign in first — press l" otherwise.
loop::Cmd accountShortcut(model& m, const accountAction& a);

// Revokes the session at the service and deletes the token file; the
// model changes only when its logoutMsg arrives.
loop::Cmd doLogout(model& m);
loop::Cmd afterLogout(model& m, const logoutMsg& msg);

// The loaded account's lines: Email, Plan, and Status and Renews when a
// billing status says so. Called only with the account record present.
std::vector<std::string> accountSummary(const model& m);

}  // namespace veltra::tui

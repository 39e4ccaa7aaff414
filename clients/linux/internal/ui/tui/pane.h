// The panes behind the header's tabs: Home, Servers, Settings. Each is one
// `pane` record, defined beside its view and key handler and declared in
// its owner's header; app/panes.cpp puts them in one order, and the tabs,
// the digit keys, the body, the key dispatch and the footer all walk it:
//
//   if (const pane* p = paneForKey(k.String())) return selectPane(m, *p);
//   return shownPane(m).view(m);
//
// The order is the tabs' and tab's: one past the last is the first.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

struct pane {
  std::string_view name;                                      // its tab, after its digit: "2 Servers"
  binding digits;                                             // the keys that show it; the first is its tab's
  std::string (*view)(model&);                                // its body
  loop::Cmd (*keys)(model&, const loop::Key&) = nullptr;      // its content's keys; null: it has no content
                                                              // to take the focus (Home)
  std::vector<std::string> (*hints)(const model&) = nullptr;  // its content's own hints, before the shared ones
  loop::Cmd (*shown)(model&) = nullptr;                       // what showing it starts, every time
};

// Every pane, in tab order (app/panes.cpp, the one file that includes every
// owner); the first is shown at start.
std::span<const pane* const> paneOrder();

// The pane shown: `current` of the model, the first pane while it is unset.
const pane& shownPane(const model& m);
bool showing(const model& m, const pane& p);
// Its place in the order.
int paneIndex(const pane& p);
// Whether its content can take the focus.
inline bool navigable(const pane& p) { return p.keys != nullptr; }
// The pane one of whose digits is `key`; null: none.
const pane* paneForKey(std::string_view key);

}  // namespace veltra::tui

// The server list's choices that the settings keep: its scope, its sort
// order and the favourites. Each change is saved at once (save.h) and
// answered with a notice; a favourite is also pushed to the account. A
// failed save keeps the change in memory and in the list, reports the
// error, and leaves the file as it was.
//
//   return toggleFavourite(m, selectedServerID(m));   // notice + account push, one batch
#pragma once

#include <string>

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Scope 0 all, 1 favourites, 2 P2P; the cursor goes to the first row.
loop::Cmd setScope(model& m, int scope);
// The sort index modulo the four sort keys; the cursor goes to the first row.
loop::Cmd setSort(model& m, int index);
// Adds the id at the end of the favourites, or removes every occurrence;
// no command for an empty id.
loop::Cmd toggleFavourite(model& m, const std::string& id);

}  // namespace veltra::tui

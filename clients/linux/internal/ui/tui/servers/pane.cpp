/*
 * Ties the list's drawing, keys and hints together in one constant record, which selectedServerID
 * also uses to tell whether the list is on screen before it reads the cursor.
 */
#include "ui/tui/servers/pane.h"

#include "ui/tui/pane.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/servers/view.h"

namespace veltra::tui {

std::string selectedServerID(const model& m) { return showing(m, serversPane) ? cursorServerID(m) : std::string(); }

const pane serversPane = {
    .name = "Servers",
    .digits = {.keys = {"2"}},
    .view = viewServers,
    .keys = handleServersKey,
    .hints =
        [](const model&) {
          return hints({&kServerConnect, &kServerInfo, &kServerFilter, &kServerFav, &kServerScope, &kServerSort});
        },
};

}  // namespace veltra::tui

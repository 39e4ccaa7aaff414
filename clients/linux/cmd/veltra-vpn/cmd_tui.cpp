#include "veltra-vpn/cmd_tui.h"

#include "privilege/invoker.h"
#include "ui/caps.h"
#include "ui/tui/app/tui.h"
#include "veltra-vpn/common/fatal.h"

namespace veltra::cmd {

int cmdTUI(Services& services, const Args&) {
  // The app runs as the user; it elevates only the commands that need it.
  if (const auto who = privilege::InvokingUser()) {
    fatal("Do not raise the app to root. Start it as {} \u2014 it asks for a password only when connecting.",
          who->Username);
  }
  if (!ui::Current().interactive) fatal("The app needs an interactive terminal. See: veltra-vpn help");
  services.releaseGuard();
  if (auto st = tui::Run(services.client, services.settings, std::string(kProgramVersion)); !st) {
    fatal("{}", st.error());
  }
  return 0;
}

}  // namespace veltra::cmd

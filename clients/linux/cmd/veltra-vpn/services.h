// The services of the settings, account API and tunnel packages that the
// start-up builds. This file is the one place where those packages are
// joined to the command line: loading the settings ("load config: " is
// fatal), the desktop-notification switch, the one API client, the one
// idle tunnel manager, the control-plane address and cache hooks, and the
// orphan clean-up that runs on every start.
#pragma once

namespace veltra::cmd {

// Loads the settings (fatal on a file that cannot be read), sets the
// desktop-notification switch from them, builds the API client and joins it to the tunnel layer's control-plane cache;
// then the host services. Called once by startUp.
void startServices();
// The tunnel manager and the clean-up after a crashed run.
void startHostServices();

}  // namespace veltra::cmd

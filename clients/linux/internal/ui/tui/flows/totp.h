// Two-factor sign-in by authenticator code, turned on (a new secret shown,
// confirmed with a first code) and off (a current code), as form flows.
#pragma once

#include "models/auth.h"
#include "platform/loop/cmd.h"
#include "ui/tui/flows/form.h"

namespace veltra::tui {

struct model;

// The loading step, then the account read and the setup request.
platform::loop::Cmd totpEnableForm(model& m);
// The secret (and its URI, when the service sent one) and the code field.
formStep totpVerifyStep(const models::TOTPSetupResponse& setup);
platform::loop::Cmd totpDisableForm(model& m);

}  // namespace veltra::tui

// The check of this build against the versions the service publishes,
// once per run from the start-up fetch.
#pragma once

#include <string>
#include <string_view>

#include "platform/loop/cmd.h"

namespace veltra::tui {

struct model;

// An empty `latest` (a failed fetch) or a development build checks
// nothing. Below `min`: unsupported, an error notice; else below `latest`:
// a newer one is out, a warning. Sets `published` and `unsupported`.
platform::loop::Cmd applyVersion(model& m, std::string_view latest, std::string_view min);

// The value column of a Version row (the support panel's and the Settings
// pane's): this build's version, and the published one it lags behind,
// "required" when this build is unsupported, "available" otherwise.
std::string versionRowValue(const model& m);

}  // namespace veltra::tui

// Outside text on its way into the model: everything the service, the
// status file or the session log hands over passes the runtime's sanitiser
// here, in the command that receives it, so no escape sequence or control
// character from outside reaches the screen and every view can draw what
// the model holds as it is. Identifiers are cleaned too: one with a control
// character in it is not a real identifier anyway.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/canary.h"
#include "models/account.h"
#include "models/server.h"
#include "models/version.h"
#include "tunnel/public_status.h"

namespace veltra::tui {

std::string clean(std::string_view outside);
// The same error (its chain and payloads kept) with a clean text.
core::Error clean(const core::Error& err);
// A line of the session log: escape sequences removed whole (a coloured
// "Error:" line keeps its words), then sanitised.
std::string cleanLogLine(std::string_view line);

void cleanRecord(models::ServerInfo& s);
void cleanRecord(models::WhoAmI& w);
void cleanRecord(models::AccountInfo& a);
void cleanRecord(models::BillingStatus& b);
void cleanRecord(models::DeviceInfo& d);
void cleanRecord(models::PasskeyInfo& p);
void cleanRecord(tunnel::PublicStatus& s);
void cleanRecord(crypto::WarrantCanary& c);
void cleanRecord(crypto::CanaryResult& r);

}  // namespace veltra::tui

// Desktop notifications about tunnel events through notify-send. Run as
// root (through sudo, doas or pkexec), the notification is delivered as the
// invoking user, on that user's session bus.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "privilege/host.h"

namespace veltra::notify {

// On at start; program start stores the negation of notifications_off.
void SetEnabled(bool on);
bool Enabled();

// Shows a notification ("normal" or "critical" urgency). Never reports a
// failure; holds the caller for at most about 3 s (a hanging notify-send is
// killed). Does nothing while notifications are off or when the pieces
// needed for delivery are missing.
void Send(std::string_view urgency, std::string_view summary, std::string_view body);

// Where Send looks on the machine; tests point it elsewhere.
struct Places {
  std::string run_user = "/run/user";  // holds <uid>/bus, a user's session bus
  std::vector<std::string> icons = {"/usr/share/veltra-vpn/icon.png", "/usr/local/share/veltra-vpn/icon.png"};
};

// The first icon that is a regular file, else the theme's "network-vpn".
std::string Icon(const std::vector<std::string>& candidates);

// The command line of a notification, or nothing when one cannot be sent.
std::optional<std::vector<std::string>> Command(std::string_view urgency, std::string_view summary,
                                                std::string_view body, const privilege::Host& host,
                                                const Places& places);

// Send on a given host description.
void SendWith(std::string_view urgency, std::string_view summary, std::string_view body, const privilege::Host& host,
              const Places& places);

}  // namespace veltra::notify

// A user account as the user database gives it, and the ordinary user
// behind an elevated run: root-side code acts for that user (configuration
// directory, notifications, split-tunnelled programs).
#pragma once

#include <optional>
#include <string>

#include "core/files.h"
#include "privilege/host.h"

namespace veltra::privilege {

struct User {
  std::string Username;
  std::string UID;   // decimal text
  std::string GID;   // decimal text
  std::string Home;  // may be empty

  // Both ids as numbers; absent when either text does not parse.
  std::optional<core::Owner> Ids() const;
};

// The user that sudo, doas or pkexec ran us for, taken from the user
// database (the environment only picks the entry). Absent when the process
// is not root or no such user exists.
std::optional<User> InvokingUser();
std::optional<User> InvokingUser(const Host& host);

}  // namespace veltra::privilege

// The ordinary user behind an elevated run: root-side code acts for this
// user (configuration directory, notifications, split-tunnelled programs).
#pragma once

#include <cstdint>
#include <string>

#include "privilege/host.h"

namespace veltra::privilege {

struct Invoker {
  std::string Username;
  std::string UID;  // decimal text
  std::string GID;  // decimal text
  std::string Home;
  bool Found = false;

  struct Ids {
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool ok = false;
  };
  // Both ids as numbers; ok only when Found and both parse (else zeros).
  Ids Numbers() const;
};

// The user that sudo, doas or pkexec ran us for, taken from the user
// database (the environment only picks the entry). Found is false when the
// process is not root or no such user exists.
Invoker InvokingUser();
Invoker InvokingUser(const Host& host);

}  // namespace veltra::privilege

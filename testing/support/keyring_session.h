// Every test and benchmark program joins a keyring session of its own
// before it runs anything (test_main.cpp, bench_main.cpp), as the test
// script does for the whole suite.
//
// Root's user keyring is one for every root process on the machine. A test
// that signs in as root, in process or through the programs it starts
// (which inherit the session), would otherwise find it through the session
// and keep the token key's secret there. In a session of its own the
// secret it adds cannot be read back and is removed again at once, the
// token files are sealed with the machine id, and an entry someone else
// keeps there is never touched: the user keyring stays as it was however
// the program is run. A program a test ends with a signal may still die
// between adding the secret and removing it; what it left goes when the
// test program ends (RemoveTokenKeyAddedSince).
#pragma once

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace veltra::testing {

inline void JoinOwnKeyringSession() {
  // A null name: a new anonymous session keyring, linked to nothing.
  if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0) {
    std::fprintf(stderr, "warning: no keyring session of our own: %s\n", std::strerror(errno));
  }
}

// The serial of the token key's entry in this user's keyring, 0 for none.
inline long UserKeyringTokenKey() {
  const long id = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", "veltra-vpn:token-key", 0);
  return id < 0 ? 0 : id;
}

// Unlinks from the user keyring a token-key entry other than `before` (the
// one found when the program started, if any): one that a program this
// test program started added, then could not remove because a test ended
// it. (The keyring holds one entry of that name at most. One that a real
// root session added while the tests ran would go too: run the suite where
// no one signs in as root meanwhile, as CI does.)
inline void RemoveTokenKeyAddedSince(long before) {
  const long now = UserKeyringTokenKey();
  if (now != 0 && now != before) (void)syscall(SYS_keyctl, KEYCTL_UNLINK, now, KEY_SPEC_USER_KEYRING);
}

}  // namespace veltra::testing

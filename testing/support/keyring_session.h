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
// the program is run.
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

}  // namespace veltra::testing

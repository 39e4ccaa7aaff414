// Every test and benchmark program forgets, before anything runs, the user
// an elevation helper says it acts for (test_main.cpp, bench_main.cpp), and
// so does every process it starts.
//
// As root the program works for the user that sudo, doas or pkexec names
// (their settings folder, token file, session log and keyring), whatever
// HOME says, and the tests keep to their own folders through HOME. A suite
// started through sudo would otherwise hand its root runs that user: they
// would write the tests' settings and sign-in into the user's home, write
// over their session log, and a purging uninstall would delete them. A
// test that needs an invoking user makes a throwaway one and names it
// itself.
#pragma once

#include <array>
#include <cstdlib>

namespace veltra::testing {

// sudo's three, doas's and pkexec's.
inline constexpr std::array<const char*, 5> kInvokingUserVariables = {"SUDO_USER", "SUDO_UID", "SUDO_GID", "DOAS_USER",
                                                                      "PKEXEC_UID"};

inline void ForgetInvokingUser() {
  for (const char* name : kInvokingUserVariables) ::unsetenv(name);
}

}  // namespace veltra::testing

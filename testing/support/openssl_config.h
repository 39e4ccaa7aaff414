// Which of OpenSSL's configuration files a program reads, for the tests of
// the programs' start (core/openssl.h).
//
//   auto reads = WatchOpenSSLConfigReads({"/proc/self/exe", "--gtest_list_tests"}, {});
//   EXPECT_TRUE(reads.system); EXPECT_FALSE(reads.named); EXPECT_FALSE(reads.named_module);
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltra::testing {

struct OpenSSLConfigReads {
  bool system = false;        // the system's configuration file
  bool named = false;         // the file OPENSSL_CONF names
  bool named_module = false;  // the provider module in the folder OPENSSL_MODULES names
  int status = -1;            // the program's exit status, -1 when it did not exit
  std::string error;          // what kept the run from happening
};

// Runs the program `argv` with the environment `env` plus OPENSSL_CONF and
// OPENSSL_MODULES, in a mount namespace of its own where a stand-in takes
// the place of the system's configuration file, so no other process's
// reads count. Every configuration the run may meet activates the legacy
// provider, which OPENSSL_MODULES' folder holds a file for. `in_child`
// runs in the child just before the program. Needs root.
OpenSSLConfigReads WatchOpenSSLConfigReads(const std::vector<std::string>& argv, std::vector<std::string> env,
                                           const std::function<void()>& in_child = {});

}  // namespace veltra::testing

// OpenSSL failures as error values, and OpenSSL's configuration.
#pragma once

#include <string_view>

#include "core/error.h"

namespace veltra::core {

// "<what>: <the oldest queued OpenSSL error>", or just `what` when OpenSSL
// queued nothing. The queue is emptied, so a later failure does not report
// this one.
Error OpenSSLError(std::string_view what);

// Loads OpenSSL's configuration from the system's file, openssl.cnf in the
// folder OpenSSL was built with, and never from a file that OPENSSL_CONF
// names; providers come from OpenSSL's own module folder, never from one
// that OPENSSL_MODULES names. A configuration can load providers, that is
// code, and variables the user chose reach a root process (sudo -E, doas's
// keepenv, a unit's Environment=).
//
// OpenSSL reads its configuration once per process, at its first use, so
// the program and every test and benchmark program call this first thing in
// main, and run with the same configuration. Should OpenSSL fail
// to take the settings, it is told to read no configuration at all, which
// also keeps it from reading the environment's later.
void LoadSystemOpenSSLConfig();

}  // namespace veltra::core

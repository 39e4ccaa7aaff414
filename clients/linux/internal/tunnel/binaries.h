// The rule by which an external program is trusted to run as root, and the
// one way the tunnel code runs them: the path that passed the check is the
// path executed, so a later search-path lookup can never pick another file.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace veltra::tunnel {

// Finds `name` on the search path and checks the file it names (symbolic
// links followed): not writable by others, owned by root. Returns the path.
core::Result<std::string> validateBinary(const std::string& name);

// wg-quick, wg, nft and ip must pass validateBinary (the first failure is
// returned); systemctl, keyctl, wstunnel, cgexec, systemd-run and setpriv
// only draw a warning when present and unsafe.
core::Status ValidatePrivilegedBinaries();

// Where `name` is found on the search path (or the test override), unchecked.
core::Result<std::string> lookupProgram(const std::string& name);

// Runs `name` by the absolute path validateBinary returned, with `args`
// after it. A program that fails the check is not run: its error is
// returned. Otherwise as core::Run (a non-zero exit is not an error).
// Every tool but wg-quick (whose lines are the user's to read) runs in the
// C locale, since its output and error texts are parsed.
core::Result<core::RunResult> runProgram(const std::string& name, const std::vector<std::string>& args,
                                         const core::RunOptions& opts = {});

// `opts` with the C locale for the messages and the output of the child:
// LC_ALL=C in place of any LC_ALL or LANGUAGE of its environment.
core::RunOptions inCLocale(core::RunOptions opts);

// runProgram with standard output and error discarded; a non-zero exit is
// an error ("exit status N" or "signal: NAME").
core::Status runQuiet(const std::string& name, const std::vector<std::string>& args);

// runProgram with standard error discarded: the standard output of a run
// that exited 0, else an error as runQuiet's.
core::Result<std::string> captureOutput(const std::string& name, const std::vector<std::string>& args);

// "exit status N" or "signal: NAME" for a finished run.
core::Error exitError(const core::RunResult& r);

// Test seam: where `name` is found instead of the search path (an absolute
// path; empty restores the search).
void SetProgramPathForTesting(const std::string& name, std::string path);

}  // namespace veltra::tunnel

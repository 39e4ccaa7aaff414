// How this process can run a command as root: already root, or through
// sudo, doas or pkexec found on the search path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "privilege/host.h"

namespace veltra::privilege {

inline const core::Sentinel kErrNoHelper{"no privilege helper found: install sudo, doas or pkexec, or run as root"};

struct Helper {
  std::string Name;  // "root", "sudo", "doas", "pkexec", or empty: none
  std::string Path;  // absolute path of the helper; empty for root and none

  bool Available() const { return !Name.empty(); }
  bool IsRoot() const { return Name == "root"; }
  // "sudo " / "doas " / "pkexec ", or empty as root or without a helper.
  std::string Prefix() const;
  // argv run as root without ever prompting.
  std::vector<std::string> Wrap(const std::vector<std::string>& argv) const;
  // argv run as root, possibly prompting on the terminal.
  std::vector<std::string> WrapInteractive(const std::vector<std::string>& argv) const;
  // Whether a non-interactive elevation would succeed now without a prompt.
  bool Cached() const;
  bool Cached(const Host& host) const;
  // The command that asks for the password once so that later Wrap runs
  // succeed; nullopt for root and unknown helpers. Run it on the terminal.
  std::optional<std::vector<std::string>> PrimeCommand() const;
  std::optional<std::vector<std::string>> PrimeCommand(const Host& host) const;
};

// Root, else the first of sudo, doas, pkexec on PATH, else an empty Helper.
Helper Detect();
Helper Detect(const Host& host);

// Detect().Prefix(): what suggested command lines put before the program.
std::string Prefix();
std::string Prefix(const Host& host);

}  // namespace veltra::privilege

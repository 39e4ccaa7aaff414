// The sigvet command: checks a detached hash-based signature (SHA2-256s,
// pure form, empty context) over a file, given the public key and the
// signature as PEM files.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace veltra::sigvet {

inline constexpr std::string_view kPublicKeyType = "SLH-DSA PUBLIC KEY";
inline constexpr std::string_view kSignatureType = "SLH-DSA SIGNATURE";

// `argv` includes the program name. Returns the exit status: 0 valid (or
// help), 1 invalid or any failure, 2 a bad command line.
int Run(std::span<const std::string> argv, std::ostream& out, std::ostream& err);

}  // namespace veltra::sigvet

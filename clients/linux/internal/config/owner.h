// Whose configuration directory this process works in, and where it lies.
// A root process started through sudo, doas or pkexec works in the invoking
// user's directory ("redirected") and hands what it writes back to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files.h"
#include "privilege/host.h"

namespace veltra::config {

struct OwnerInfo {
  std::string Username;
  std::string UID;   // decimal text
  std::string GID;   // decimal text
  std::string Home;  // may be empty
  bool Redirected = false;

  // The numeric ids to hand files back to: only when redirected and both
  // texts parse.
  std::optional<core::Owner> HandBack() const;
};

// Computed afresh on every call.
OwnerInfo Owner(const privilege::Host& host);

// The configuration directory (not created).
std::string ConfigPath(const OwnerInfo& owner, const privilege::Host& host);

// Whether a directory owned by `uid` counts as ours: the effective user, or
// the invoking user when redirected.
bool OwnedByUs(uint32_t uid, const OwnerInfo& owner, const privilege::Host& host);

}  // namespace veltra::config

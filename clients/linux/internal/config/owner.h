// Whose configuration directory this process works in, and where it lies.
// A root process started through sudo, doas or pkexec works in the invoking
// user's directory ("redirected") and hands what it writes back to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files.h"
#include "privilege/host.h"
#include "privilege/invoker.h"

namespace veltra::config {

// The account (privilege::User: name, ids, home) whose directory it is.
struct OwnerInfo : privilege::User {
  bool Redirected = false;
  // Root working in a home it does not own acts on its files as the home's
  // owner: the invoking user when redirected, otherwise the owner of the
  // home HOME names (root started with a user's HOME, as `su -m` or a
  // service does). Absent for everyone else.
  std::optional<core::Owner> FsIdentity;

  // The invoking user's numeric ids: only when redirected and both texts
  // parse.
  std::optional<core::Owner> HandBack() const;
};

// Computed afresh on every call.
OwnerInfo Owner(const privilege::Host& host);

// The configuration directory (not created).
std::string ConfigPath(const OwnerInfo& owner, const privilege::Host& host);

// Whether a directory owned by `uid` counts as ours: the effective user,
// the invoking user when redirected, or the user whose identity we act with.
bool OwnedByUs(uint32_t uid, const OwnerInfo& owner, const privilege::Host& host);

}  // namespace veltra::config

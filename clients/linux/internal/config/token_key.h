// The token file's key: Argon2id (64 MiB, parallelism 4) of a pass phrase
// made of the user name, a fixed tag and a machine secret (the keyring
// secret or the machine id), salted with the directory's ".salt" and the uid.
// Each variant is derived once per process and salt and then taken from a
// cache; callers that ask while it is being derived wait for that one
// derivation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/owner.h"
#include "config/private_dir.h"
#include "core/error.h"
#include "crypto/primitives.h"

namespace veltra::config {

// Wiped when dropped, as every secret of crypto.
using Key = crypto::SecretKey;

struct KeyVariant {
  uint32_t time_cost;
  // Use the keyring secret when there is one. A process of the user may
  // create it; root working for a user only reads that user's.
  bool keyring;
};

// What saves use, and what loads try in order: the time-cost-1 variants
// only open files of older writers.
inline constexpr KeyVariant kSaveVariant{3, true};
inline constexpr KeyVariant kLoadVariants[] = {{3, true}, {3, false}, {1, true}, {1, false}};

// `open`: the configuration directory when the caller has it open, which
// spares opening it again for the salt.
core::Result<Key> DeriveKey(KeyVariant v, const OwnerInfo& owner, const privilege::Host& host,
                            const PrivateDir* open = nullptr);

// The token key's Argon2id: 64 MiB, parallelism 4, 32 bytes.
core::Result<Key> Argon2id(std::string_view pass, std::string_view salt, uint32_t time_cost);

// Argon2id (version 0x13) with every parameter open, for known-answer tests
// of the same code path.
struct Argon2Params {
  uint32_t time_cost;
  uint32_t memory_kib;
  uint32_t parallelism;
  size_t tag_length;
  std::string_view secret;
  std::string_view associated_data;
};
core::Result<std::string> Argon2idWith(std::string_view pass, std::string_view salt, const Argon2Params& p);

// The trimmed machine id, or "" when neither file can be read.
std::string MachineID();

// Forgets every cached key (tests that stand for a new process).
void ResetKeyCacheForTesting();

// What DeriveKey runs once it has the pass phrase and the salt. Tests put a
// counting or blocking stand-in in place of Argon2id; an empty function
// restores it.
using KeyDerivation =
    std::function<core::Result<Key>(std::string_view pass, std::string_view salt, uint32_t time_cost)>;
void SetKeyDerivationForTesting(KeyDerivation derive);
// How many callers are waiting for a derivation that another one runs.
size_t KeyWaitersForTesting();

}  // namespace veltra::config

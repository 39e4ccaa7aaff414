# Fixed derivation strings. Add one block per string:
#   set(VELTRA_X "value" CACHE STRING "what it is")
#   string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kX = \"${VELTRA_X}\";\n")
# Keep values free of double quotes and backslashes (the header embeds them
# verbatim); write binary values as hex and decode them in code.
set(VELTRA_DERIVATION_SETTINGS "")

# Post-quantum pre-shared key: HKDF-SHA256 info of the box key (no salt).
set(VELTRA_PQPSK_HKDF_INFO "VeltraVPN-PSK-ML-KEM-1024-v1" CACHE STRING "HKDF info for the key that seals the pre-shared key")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kPqpskHkdfInfo = \"${VELTRA_PQPSK_HKDF_INFO}\";\n")

# Token file key: the fixed part of the Argon2id pass phrase, and the salt
# used when the per-directory salt file cannot be read or written.
set(VELTRA_TOKEN_PASSPHRASE_TAG "morrow-cli-store-tag" CACHE STRING "Fixed part of the token-file key's pass phrase")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kTokenPassphraseTag = \"${VELTRA_TOKEN_PASSPHRASE_TAG}\";\n")
set(VELTRA_TOKEN_FALLBACK_SALT "qoxtel-app-reserve-pinch-r4" CACHE STRING "Token-file key salt when the salt file is unusable")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kTokenFallbackSalt = \"${VELTRA_TOKEN_FALLBACK_SALT}\";\n")

# Account recovery: the HKDF salt shared by the recovery key and the
# recovery proof (15 ASCII bytes, as the service uses it), written into the
# header as hex so the text is only assembled in memory when it is used, and
# the HKDF info texts and the vault-key salt prefix.
set(VELTRA_RECOVERY_HKDF_SALT "veltra-recovery" CACHE STRING "HKDF salt of the recovery key and proof (15 ASCII bytes)")
string(LENGTH "${VELTRA_RECOVERY_HKDF_SALT}" _veltra_salt_len)
if(NOT _veltra_salt_len EQUAL 15)
  message(FATAL_ERROR "VELTRA_RECOVERY_HKDF_SALT must be 15 bytes, got ${_veltra_salt_len}")
endif()
string(HEX "${VELTRA_RECOVERY_HKDF_SALT}" _veltra_salt_hex)
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kRecoveryHkdfSaltHex = \"${_veltra_salt_hex}\";\n")
set(VELTRA_RECOVERY_KEY_INFO "recovery-key" CACHE STRING "HKDF info of the recovery key")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kRecoveryKeyInfo = \"${VELTRA_RECOVERY_KEY_INFO}\";\n")
set(VELTRA_RECOVERY_PROOF_INFO "recovery-proof" CACHE STRING "HKDF info of the recovery proof key")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kRecoveryProofInfo = \"${VELTRA_RECOVERY_PROOF_INFO}\";\n")
set(VELTRA_VAULT_SALT_PREFIX "vault" CACHE STRING "Text hashed before the e-mail address into the vault-key salt")
string(APPEND VELTRA_DERIVATION_SETTINGS "inline constexpr std::string_view kVaultSaltPrefix = \"${VELTRA_VAULT_SALT_PREFIX}\";\n")

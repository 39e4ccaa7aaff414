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

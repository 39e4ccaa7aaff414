# Every address, pin, key and fixed string that the program builds in comes
# from here, through the generated header veltra/build_settings.h.
# A release build has no run-time override of any of them.

# A test build points at the local test service and its PKI; this comes
# first so that its values become the defaults below.
if(VELTRA_TEST_BUILD)
  include(${CMAKE_CURRENT_LIST_DIR}/TestPki.cmake)
endif()

set(VELTRA_API_ORIGIN "https://api.veltra-vpn.example:8443" CACHE STRING "Account API origin (https, port 8443)")
set(VELTRA_API_PINS "" CACHE STRING "Base64 SHA-256 digests of the API host's SubjectPublicKeyInfo, separated by ';'")
set(VELTRA_API_CA_FILE "" CACHE FILEPATH "Certificate bundle trusted for the API (empty: the system's store)")
set(VELTRA_CANARY_PUBLIC_KEY "" CACHE STRING "Base64 of the 64-byte SLH-DSA-SHA2-256s warrant-canary key")
set(VELTRA_WEB_SITE "https://veltra-vpn.example" CACHE STRING "Public web site")
set(VELTRA_WEB_APP "https://app.veltra-vpn.example" CACHE STRING "Web application")
set(VELTRA_PRIVACY_URL "https://veltra-vpn.example/privacy" CACHE STRING "Privacy policy page")
set(VELTRA_DOWNLOAD_URL "https://veltra-vpn.example/download" CACHE STRING "Download page")
set(VELTRA_WEB_ORIGIN "https://veltra-vpn.example" CACHE STRING "Origin written into WebAuthn client data")
set(VELTRA_WEBAUTHN_RP_ID "veltra-vpn.example" CACHE STRING "Default WebAuthn relying party")
set(VELTRA_RECOVERY_MAIL_DOMAIN "veltra-mail.example" CACHE STRING "Mail domain of recovery addresses")

include(${CMAKE_CURRENT_LIST_DIR}/BuildSettingsCheck.cmake)
veltra_check_pins_and_key("${VELTRA_API_PINS}" "${VELTRA_CANARY_PUBLIC_KEY}")

# Fixed derivation strings and keys. Each package adds its own below, with
# the value the protocol requires as the default.
include(${CMAKE_CURRENT_LIST_DIR}/BuildSettingsDerivation.cmake OPTIONAL)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/veltra/build_settings.h @ONLY)

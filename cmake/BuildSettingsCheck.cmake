# What configure accepts for the API's certificate pins and the canary key.
# A malformed one builds a program whose every request, or every canary
# check, fails, so configure refuses it and names it. Empty values stay
# allowed (a build without pins or key, as the README says).
#
# BuildSettings.cmake includes this file; run on its own it checks the
# values given to it:
#   cmake -DVELTRA_API_PINS='...' -DVELTRA_CANARY_PUBLIC_KEY=... -P cmake/BuildSettingsCheck.cmake

# Appends to `out` why `value` is not the base64 of `bytes` bytes as the
# program's strict decoder takes it (the standard alphabet, the padding,
# no bits set past the data), or nothing when it is.
function(veltra_base64_fault value bytes out)
  math(EXPR pad "(3 - ${bytes} % 3) % 3")
  math(EXPR want "(${bytes} + 2) / 3 * 4")
  string(LENGTH "${value}" got)
  # The last character before the padding carries 2 (one '=') or 4 (two)
  # bits past the data; those must be zero.
  if(pad EQUAL 1)
    set(tail "[AEIMQUYcgkosw048]=")
  elseif(pad EQUAL 2)
    set(tail "[AQgw]==")
  else()
    set(tail "[A-Za-z0-9+/]")
  endif()
  if(NOT got EQUAL want)
    set(fault "${got} characters, not ${want}")
  elseif(NOT value MATCHES "^[A-Za-z0-9+/]+$|^[A-Za-z0-9+/]+=+$")
    set(fault "characters outside A-Z, a-z, 0-9, + and /")
  elseif(NOT value MATCHES "^[A-Za-z0-9+/]+${tail}$")
    set(fault "not padded or ended as the base64 of ${bytes} bytes")
  else()
    return()
  endif()
  set(${out} "${fault}" PARENT_SCOPE)
endfunction()

# Fails configure with every bad pin and a bad canary key, each quoted
# with what it must be.
function(veltra_check_pins_and_key pins key)
  set(faults "")
  foreach(pin IN LISTS pins)
    # SplitPins skips empty entries, so a stray ';' is harmless.
    if(pin STREQUAL "")
      continue()
    endif()
    set(why "")
    veltra_base64_fault("${pin}" 32 why)
    if(why)
      string(APPEND faults
             "\nVELTRA_API_PINS: \"${pin}\" is not a pin (${why}): each pin must be the base64 of a SHA-256 digest "
             "of 32 bytes, 44 characters of A-Z, a-z, 0-9, + and / ending in '=', as "
             "'openssl dgst -sha256 -binary | base64' prints it; pins are separated by ';'.")
    endif()
  endforeach()
  if(NOT key STREQUAL "")
    set(why "")
    veltra_base64_fault("${key}" 64 why)
    if(why)
      string(APPEND faults
             "\nVELTRA_CANARY_PUBLIC_KEY: \"${key}\" is not the canary key (${why}): it must be the base64 of the "
             "64-byte SLH-DSA-SHA2-256s public key, 88 characters of A-Z, a-z, 0-9, + and / ending in '=='.")
    endif()
  endif()
  if(faults)
    message(FATAL_ERROR "${faults}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  veltra_check_pins_and_key("${VELTRA_API_PINS}" "${VELTRA_CANARY_PUBLIC_KEY}")
endif()

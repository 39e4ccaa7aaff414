# Configure's check of the API pins and the canary key, run over a table of
# values the way `cmake -D... -P` hands them to it.
#   cmake -DROOT=<checkout> -P cmake/build_settings_check_test.cmake
set(pin "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=")
set(key "ABEiM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4iZqrvM3e7/ABEiM0RVZneImaq7zN3u/w==")
# pins (',' between them) | key | the text the refusal names, or "" where
# configure goes on
set(cases
    "PIN1,PIN2|KEY|VELTRA_API_PINS: \"PIN1\" is not a pin (4 characters, not 44)"
    "PIN1,PIN2|KEY|VELTRA_API_PINS: \"PIN2\" is not a pin"
    "PIN1,PIN2|KEY|VELTRA_CANARY_PUBLIC_KEY: \"KEY\" is not the canary key (3 characters, not 88)"
    "${pin},${pin},|${key}|"
    "||"
    # the URL-safe alphabet, a character past the data, padding a byte short
    "47DEQpj8HBSa-_TImW+5JCeuQeRkm5NMpJWZG3hSuFU=||characters outside A-Z"
    "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFV=||not padded or ended as the base64 of 32 bytes"
    "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU||43 characters, not 44"
    " ${pin}||45 characters"
    "|ABEiM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4iZqrvM3e7/ABEiM0RVZneImaq7zN3u/x==|VELTRA_CANARY_PUBLIC_KEY"
    "|${pin}|44 characters, not 88")
set(failed "")
foreach(c IN LISTS cases)
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" _ "${c}")
  string(REPLACE "," ";" pins "${CMAKE_MATCH_1}")
  set(canary "${CMAKE_MATCH_2}")
  set(want "${CMAKE_MATCH_3}")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVELTRA_API_PINS=${pins}" "-DVELTRA_CANARY_PUBLIC_KEY=${canary}" -P
                          "${ROOT}/cmake/BuildSettingsCheck.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failed "\nrefused [${pins}] [${canary}]:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failed "\naccepted [${pins}] [${canary}]")
  else()
    string(FIND "${flat}" "${want}" at)
    if(at LESS 0)
      string(APPEND failed "\nrefused [${pins}] [${canary}] without \"${want}\":\n${out}")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()

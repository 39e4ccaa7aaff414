# The layering of the terminal UI: its files include only the packages it
# may use (the account client, settings, cryptography, wire records, the
# latency probe, passkeys, the application index, the privilege helper, the
# tunnel's public status reader, the console toolkit's terminal
# capabilities, glyphs, outlines, notifications and link opener, and the
# platform layers), never the command-line client or the rest of the tunnel
# package. Tests may also use the test support and namespace helpers.
# Every file of the core and of its wings is checked.
#   cmake -DDIR=<ui/tui> -P includes.cmake
set(allowed
    "^api/" "^config/" "^core/" "^crypto/" "^models/" "^probe/" "^passkey/" "^apps/" "^privilege/"
    "^tunnel/public_status\\.h$" "^ui/caps\\.h$" "^ui/live/glyphs\\.h$" "^ui/geo/" "^ui/notify/"
    "^ui/browser/" "^ui/tui/" "^platform/" "^veltra/build_settings\\.h$")
set(test_only "^testing/" "^tunnel/netns_testing\\.h$")

file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*.h" "${DIR}/*.cpp")
set(bad "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  set(rules ${allowed})
  if(name MATCHES "_(root_)?test\\.cpp$|_bench\\.cpp$|_testing\\.h$")
    list(APPEND rules ${test_only})
  endif()
  file(STRINGS "${DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(l ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${l}")
    set(ok FALSE)
    foreach(r ${rules})
      if(inc MATCHES "${r}")
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND bad "${f}: ${inc}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "ui/tui includes what it must not:\n  ${text}")
endif()
message(STATUS "ui/tui includes only what it may")

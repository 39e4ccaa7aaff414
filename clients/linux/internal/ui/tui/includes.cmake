# The layering of the terminal UI: its files include only the packages it
# may use (the account client, settings, cryptography, wire records, the
# latency probe, passkeys, the application index, the privilege helper, the
# tunnel's public status reader, the console toolkit's terminal
# capabilities, glyphs, outlines, notifications and link opener, and the
# platform layers), never the command-line client or the rest of the tunnel
# package. Tests may also use the test support and namespace helpers.
#
# Inside the UI, includes run down only, and a file's folder alone gives
# its rank. The floor, lowest first: kit/ (the pieces that know no model:
# key bindings, the theme, words, wrapping, cleaning, scrolling), state/
# (the model, its messages and the wings' state records), and the top
# folder (the pieces every wing uses: the layout, the notice line, the
# question, the session, the overlay and pane records). Above the floor
# the wings, lowest first: effects, servers, flows, overlays, settings; on
# top the hub, app/ (the program, the start, the update, the key dispatch,
# the move between panes, the frame, the footer, the Home pane, the tick,
# the palette, the help screen and the orders of the overlays and panes).
# A file includes only its own rank and those below; the hub anything;
# nothing includes the hub. Test helpers (*_testing.h) keep the order too,
# so a wing's helper may build on the floor's test model.
# And no two rooms (a file's stem with its folder: its header and its
# source) include each other, directly or round a ring, which the ranks
# alone cannot see among files of one rank. Tests and benches are outside
# both rules. Every other file of the floor, the wings and the hub is
# checked.
#   cmake -DDIR=<ui/tui> -P includes.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/include_rings.cmake)
set(allowed
    "^api/" "^config/" "^core/" "^crypto/" "^models/" "^probe/" "^passkey/" "^apps/" "^privilege/"
    "^tunnel/public_status\\.h$" "^ui/caps\\.h$" "^ui/live/glyphs\\.h$" "^ui/geo/" "^ui/notify/"
    "^ui/browser/" "^ui/tui/" "^platform/" "^veltra/build_settings\\.h$")
set(test_only "^testing/" "^tunnel/netns_testing\\.h$")

set(wings effects servers flows overlays settings)
set(hub app)

# The rank of a file under ui/tui: 0-2 the floors in their order, then
# the wings in theirs, 100 the hub; a folder that is none of these has no
# rank (-1).
set(floors kit state "")
function(rank_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  list(FIND floors "${dir}" f)
  list(FIND wings "${dir}" i)
  list(LENGTH floors nf)
  if(dir STREQUAL "")
    math(EXPR r "${nf} - 1")
  elseif(f GREATER_EQUAL 0)
    set(r ${f})
  elseif(dir STREQUAL "${hub}")
    set(r 100)
  elseif(i LESS 0)
    set(r -1)
  else()
    math(EXPR r "${nf} + ${i}")
  endif()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*.h" "${DIR}/*.cpp")
set(bad "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  set(rules ${allowed})
  if(name MATCHES "_(root_)?test\\.cpp$|_bench\\.cpp$|_testing\\.(h|cpp)$")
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
    if(NOT name MATCHES "_(root_|tmux_)?test\\.cpp$|_bench\\.cpp$" AND inc MATCHES "^ui/tui/(.+)$")
      set(to "${CMAKE_MATCH_1}")
      rank_of("${f}" rf)
      rank_of("${to}" ri)
      if(rf LESS 0)
        list(APPEND bad "${f}: a folder that is neither a floor, a wing nor the hub (add it to one list)")
      elseif(NOT (rf EQUAL 100 OR (ri GREATER_EQUAL 0 AND ri LESS_EQUAL rf)))
        list(JOIN wings " < " order)
        list(APPEND bad "${f}: ${inc} (runs up: kit < state < top < ${order} < ${hub})")
      endif()
      include_arrow("${f}" "${to}")
    endif()
  endforeach()
endforeach()

include_check_end("ui/tui" bad "includes only what it may")

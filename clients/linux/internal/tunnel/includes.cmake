# The layering inside the tunnel package. Its includes are rooted at
# clients/linux/internal ("tunnel/killswitch/killswitch.h") and run down
# only. A folder holds one job: a header, the sources that define what it
# declares, and their tests. The loose files of tunnel/ stand where their
# includes put them: those named below have a rank of their own, and the
# rest are the floor, which everything above may include. Lowest first:
#   the floor (the runtime directory, the trusted programs, name
#   resolution, the machine's interface addresses, the public status file,
#   the control plane's addresses, the interface index, keys, padding, the
#   configuration text)
#   -> runtime_state/ (the record of the running connection), pathwatch/
#      (the path-change watcher)
#   -> connect_lock
#   -> killswitch/ (with its LAN block and the nft helpers)
#   -> split/, stealth/, dnsblock (each of them uses the nft helpers or the
#      endpoint parsing of the kill switch)
#   -> manager/ (which holds the split rule aside around a bring-up)
#   -> wgquick_leftovers
#   -> orphans (the clean-up at start, which reaches all of them).
# A file includes its own place (its folder, or the floor for a floor file)
# and the places below it; places of one rank include none of each other.
# No two rooms (a file's stem with its folder: its header and its source)
# include each other, directly or round a ring, which the order alone
# cannot see inside one place. An include of the package's own files that
# is not rooted (a file's folder is searched first for a quoted name) would
# escape both rules, so there is none. Tests, benchmarks and test helpers
# are outside these rules.
#   cmake -DDIR=<internal/tunnel> -P includes.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/include_rings.cmake)

# The places above the floor, lowest first: a folder, or a loose file's
# stem; places of one rank share an entry.
set(ranks "runtime_state|pathwatch" "connect_lock" "killswitch" "split|stealth|dnsblock" "manager"
          "wgquick_leftovers" "orphans")

# The place of a file (a path inside the package): its folder, else its
# stem when the order names it, else "" (the floor).
function(place_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(stem "${path}" NAME_WE)
  if(NOT dir STREQUAL "")
    set(p "${dir}")
  else()
    set(p "")
    foreach(rank ${ranks})
      if(stem MATCHES "^(${rank})$")
        set(p "${stem}")
      endif()
    endforeach()
  endif()
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

# The rank of a place: 0 for the floor, its entry in `ranks` from 1, -1 for
# a folder that is not in the order.
function(rank_of place out)
  set(r -1)
  if(place STREQUAL "")
    set(r 0)
  else()
    set(i 0)
    foreach(rank ${ranks})
      math(EXPR i "${i} + 1")
      if(place MATCHES "^(${rank})$")
        set(r ${i})
      endif()
    endforeach()
  endif()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*.h" "${DIR}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "no sources under ${DIR} (give the folder's whole path)")
endif()
list(JOIN ranks " < " order)
string(REPLACE "|" ", " order "the floor < ${order}")
set(bad "")
foreach(f ${files})
  if(f MATCHES "_test\\.cpp$|_bench\\.cpp$|_testing\\.(h|cpp)$")
    continue()
  endif()
  get_filename_component(dir "${f}" DIRECTORY)
  place_of("${f}" pf)
  rank_of("${pf}" rf)
  if(rf LESS 0)
    list(APPEND bad "${f}: a folder that is not in the order (add it to the ranks)")
    continue()
  endif()
  file(STRINGS "${DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(l ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${l}")
    if(NOT inc MATCHES "^tunnel/(.+)$")
      if(EXISTS "${DIR}/${dir}/${inc}")
        list(APPEND bad "${f}: ${inc} (write it rooted: tunnel/...)")
      endif()
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    place_of("${to}" pi)
    rank_of("${pi}" ri)
    if(NOT (pi STREQUAL pf OR (ri GREATER_EQUAL 0 AND ri LESS rf)))
      list(APPEND bad "${f}: ${inc} (against the order: ${order})")
    endif()
    include_arrow("${f}" "${to}")
  endforeach()
endforeach()

include_check_end("tunnel" bad "includes run down only")

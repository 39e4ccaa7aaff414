# The layering of the command-line client. Its includes are rooted at
# clients/linux/cmd ("veltra-vpn/connect/road.h") and run down only:
#   the top (the program, the command table and its dispatch, the usage,
#   the small commands)
#   -> connect/, uninstall/ (each one command's job; neither includes the
#      other)
#   -> session/ (the supervised session)
#   -> status/
#   -> common/ (what the commands share: the fatal exit, the prompts, the
#      hand-off, the checks, the services).
# A file includes its own folder and the folders below it; the top includes
# anything, and nothing includes the top. No two rooms (a file's stem with
# its folder: its header and its source) include each other, directly or
# round a ring, which the order alone cannot see inside one folder. An
# include of the command's own files that is not rooted (a file's folder
# is searched first for a quoted name) would escape both rules, so there is
# none. Tests, benchmarks and test helpers are outside these rules.
#   cmake -DDIR=<cmd/veltra-vpn> -P includes.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/include_rings.cmake)

# The folders below the top, lowest first; folders of one rank share an
# entry.
set(ranks "common" "status" "session" "connect|uninstall")
set(top 100)

# The rank of a folder: its place in `ranks` from 1, `top` for the top, -1
# for a folder that is not in the order.
function(rank_of dir out)
  set(r -1)
  if(dir STREQUAL "")
    set(r ${top})
  else()
    set(i 0)
    foreach(rank ${ranks})
      math(EXPR i "${i} + 1")
      if(dir MATCHES "^(${rank})$")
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
string(REPLACE "|" ", " order "${order}")
set(bad "")
foreach(f ${files})
  if(f MATCHES "_test\\.cpp$|_bench\\.cpp$|_testing\\.(h|cpp)$")
    continue()
  endif()
  get_filename_component(dir "${f}" DIRECTORY)
  rank_of("${dir}" rf)
  if(rf LESS 0)
    list(APPEND bad "${f}: a folder that is not in the order (add it to the ranks)")
    continue()
  endif()
  file(STRINGS "${DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(l ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${l}")
    if(NOT inc MATCHES "^veltra-vpn/(.+)$")
      if(EXISTS "${DIR}/${dir}/${inc}")
        list(APPEND bad "${f}: ${inc} (write it rooted: veltra-vpn/...)")
      endif()
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    get_filename_component(to_dir "${to}" DIRECTORY)
    rank_of("${to_dir}" ri)
    if(NOT (rf EQUAL top OR to_dir STREQUAL dir OR (ri GREATER 0 AND ri LESS rf)))
      list(APPEND bad "${f}: ${inc} (against the order: ${order} < the top)")
    endif()
    include_arrow("${f}" "${to}")
  endforeach()
endforeach()

include_check_end("cmd/veltra-vpn" bad "includes run down only")

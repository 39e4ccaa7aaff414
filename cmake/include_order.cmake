# The include order of a package whose includes are rooted (for the checks
# run as cmake -P scripts with -DDIR=<the package's folder>). The caller
# sets, then calls include_order_check(<root> <package's name>):
#   ranks       the places above the lowest, lowest first; a place is a
#               folder, or the stem of a loose file the order names; places
#               of one rank share an entry ("split|stealth")
#   loose_rank  the rank of every other loose file: 0 where they are the
#               floor, which the places may include; `top` where they are
#               the top, which includes anything and nothing includes
#   top         (optional) the rank that may include anything
# A file includes its own place and the places of lower ranks, and writes
# the package's own includes rooted (<root>/...); tests, benchmarks and
# test helpers are outside the order. No two rooms may include each other
# round a ring either (include_rings.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/include_rings.cmake)

# A file's place: its folder, else its stem where the order names it, else
# "" (a loose file).
function(_include_place path out)
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(stem "${path}" NAME_WE)
  set(p "${dir}")
  if(dir STREQUAL "")
    foreach(rank ${ranks})
      if(stem MATCHES "^(${rank})$")
        set(p "${stem}")
      endif()
    endforeach()
  endif()
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

# A place's rank: `loose_rank` for "", its entry in `ranks` from 1, -1 for a
# folder that is not in the order.
function(_include_rank place out)
  set(r -1)
  if(place STREQUAL "")
    set(r ${loose_rank})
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

function(include_order_check root name)
  file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*.h" "${DIR}/*.cpp")
  if(NOT files)
    message(FATAL_ERROR "no sources under ${DIR} (give the folder's whole path)")
  endif()
  list(JOIN ranks " < " order)
  string(REPLACE "|" ", " order "${order}")
  if(loose_rank EQUAL 0)
    set(order "the floor < ${order}")
  else()
    set(order "${order} < the top")
  endif()
  set(bad "")
  foreach(f ${files})
    if(f MATCHES "_test\\.cpp$|_bench\\.cpp$|_testing\\.(h|cpp)$")
      continue()
    endif()
    get_filename_component(dir "${f}" DIRECTORY)
    _include_place("${f}" pf)
    _include_rank("${pf}" rf)
    if(rf LESS 0)
      list(APPEND bad "${f}: a folder that is not in the order (add it to the ranks)")
      continue()
    endif()
    file(STRINGS "${DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(l ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${l}")
      if(NOT inc MATCHES "^${root}/(.+)$")
        if(EXISTS "${DIR}/${dir}/${inc}")
          list(APPEND bad "${f}: ${inc} (write it rooted: ${root}/...)")
        endif()
        continue()
      endif()
      set(to "${CMAKE_MATCH_1}")
      _include_place("${to}" pi)
      _include_rank("${pi}" ri)
      if(NOT (pi STREQUAL pf OR (DEFINED top AND rf EQUAL top) OR (ri GREATER_EQUAL 0 AND ri LESS rf)))
        list(APPEND bad "${f}: ${inc} (against the order: ${order})")
      endif()
      include_arrow("${f}" "${to}")
    endforeach()
  endforeach()
  include_check_end("${name}" bad "includes run down only")
endfunction()

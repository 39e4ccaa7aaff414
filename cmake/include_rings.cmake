# Rings of rooms, for the include checks of a folder (a cmake -P script
# includes this file). A room is a file's stem with its folder: its header
# and its source. No two rooms may include each other, directly or round a
# ring: ranks of folders cannot see that among the rooms of one folder.
#
# The caller records each include of the folder's own files with
#   include_arrow(<file> <included file>)   (paths inside the folder)
# and then asks for what it found:
#   include_rings(<result variable>)
# The result holds one line per ring: "rooms that include each other:
# a/b -> c -> a/b". Or it ends the check with its own findings and the rings:
#   include_check_end(<folder's name> <findings variable> <what a pass says>)

# A macro, so that the arrows land in the caller's scope. A room's "/" is
# written "__", so that it can name a variable.
macro(include_arrow from to)
  string(REGEX REPLACE "\\.(h|cpp)$" "" _include_from "${from}")
  string(REGEX REPLACE "\\.(h|cpp)$" "" _include_to "${to}")
  string(REPLACE "/" "__" _include_from "${_include_from}")
  string(REPLACE "/" "__" _include_to "${_include_to}")
  if(NOT _include_from STREQUAL _include_to)
    list(APPEND include_rooms ${_include_from})
    list(APPEND include_arrows_${_include_from} ${_include_to})
  endif()
endmacro()

# A depth-first walk that meets a room it is still inside. What the walk
# has finished is kept in a global property, so each room is walked once.
function(_include_rings_walk room path)
  set(open_${room} 1)
  set_property(GLOBAL APPEND PROPERTY _include_rings_walked ${room})
  if(DEFINED include_arrows_${room})
    list(REMOVE_DUPLICATES include_arrows_${room})
  endif()
  foreach(next ${include_arrows_${room}})
    get_property(walked GLOBAL PROPERTY _include_rings_walked)
    if(open_${next})
      # Only the ring: from where the path first met the room.
      string(FIND " -> ${path}" " -> ${next} -> " at)
      if(at LESS 0)
        set(at 0)
      endif()
      string(SUBSTRING "${path}" ${at} -1 ring)
      set_property(GLOBAL APPEND PROPERTY _include_rings_found "${ring} -> ${next}")
    elseif(NOT next IN_LIST walked)
      _include_rings_walk(${next} "${path} -> ${next}")
    endif()
  endforeach()
endfunction()

function(include_rings out)
  set_property(GLOBAL PROPERTY _include_rings_walked "")
  set_property(GLOBAL PROPERTY _include_rings_found "")
  set(rooms ${include_rooms})
  if(rooms)
    list(REMOVE_DUPLICATES rooms)
  endif()
  foreach(r ${rooms})
    get_property(walked GLOBAL PROPERTY _include_rings_walked)
    if(NOT r IN_LIST walked)
      _include_rings_walk(${r} ${r})
    endif()
  endforeach()
  get_property(found GLOBAL PROPERTY _include_rings_found)
  set(rings "")
  foreach(ring ${found})
    string(REPLACE "__" "/" ring "${ring}")
    list(APPEND rings "rooms that include each other: ${ring}")
  endforeach()
  set(${out} "${rings}" PARENT_SCOPE)
endfunction()

# Ends a check: its findings and the rings found fail it, one line each;
# otherwise it passes with `passed`.
function(include_check_end folder findings passed)
  include_rings(rings)
  set(bad ${${findings}} ${rings})
  if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "${folder} includes what it must not:\n  ${text}")
  endif()
  message(STATUS "${folder} ${passed}")
endfunction()

# Rings of rooms, for the include checks of a folder (a cmake -P script
# includes this file). A room is a file's stem with its folder: its header
# and its source. No two rooms may include each other, directly or round a
# ring: ranks of folders cannot see that among the rooms of one folder.
#
# The caller lists its rooms in a variable and, for each room R, the rooms
# R includes in arrows_R (a room's "/" written "__", so that it can name a
# variable), then asks:
#   include_rings(<rooms variable> <result variable>)
# The result holds one text per ring found: "a/b -> c -> a/b".

function(room_of path out)
  string(REGEX REPLACE "\\.(h|cpp)$" "" room "${path}")
  string(REPLACE "/" "__" room "${room}")
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

# A depth-first walk that meets a room it is still inside. What the walk
# has finished is kept in a global property, so each room is walked once.
function(_include_rings_walk room path)
  set(open_${room} 1)
  set_property(GLOBAL APPEND PROPERTY _include_rings_walked ${room})
  if(DEFINED arrows_${room})
    list(REMOVE_DUPLICATES arrows_${room})
  endif()
  foreach(next ${arrows_${room}})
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

function(include_rings rooms_var out)
  set_property(GLOBAL PROPERTY _include_rings_walked "")
  set_property(GLOBAL PROPERTY _include_rings_found "")
  set(rooms ${${rooms_var}})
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
    list(APPEND rings "${ring}")
  endforeach()
  set(${out} "${rings}" PARENT_SCOPE)
endfunction()

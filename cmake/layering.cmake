# The layering of clients/linux/internal: a package includes only itself and
# the packages above it in the root CMakeLists.txt (added before it), so a
# wrong arrow fails the build's tests. A nested package (ui/tui) is its own
# package, apart from its parent folder (ui); a folder below a package that
# is not a package of its own (the folders of ui/tui) belongs to that
# package, and the arrows inside a package are its own test's to check
# (ui/tui/includes.cmake for the terminal UI's folders). Headers outside the
# packages (platform/, testing/, the generated veltra/) are not checked
# here.
#   cmake -DROOT=<checkout> -P cmake/layering.cmake
file(STRINGS "${ROOT}/CMakeLists.txt" subdirs REGEX "^add_subdirectory\\(\\\${_internal}/")
set(order "")
foreach(l ${subdirs})
  string(REGEX REPLACE "^add_subdirectory\\(\\\${_internal}/([^) ]+)\\).*" "\\1" pkg "${l}")
  list(APPEND order "${pkg}")
endforeach()
list(LENGTH order count)
if(count LESS 2)
  message(FATAL_ERROR "no package order found in ${ROOT}/CMakeLists.txt")
endif()

# The package a path below clients/linux/internal belongs to: the longest
# package folder it lies in, or "" for none.
function(package_of path out)
  set(best "")
  foreach(p ${order})
    string(LENGTH "${p}" n)
    string(LENGTH "${best}" b)
    if(path MATCHES "^${p}/" AND n GREATER b)
      set(best "${p}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(base "${ROOT}/clients/linux/internal")
file(GLOB_RECURSE files RELATIVE "${base}" "${base}/*.h" "${base}/*.cpp")
set(bad "")
foreach(f ${files})
  package_of("${f}" own)
  if(own STREQUAL "")
    continue()
  endif()
  list(FIND order "${own}" own_rank)
  file(STRINGS "${base}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(l ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${l}")
    package_of("${inc}" used)
    if(used STREQUAL "" OR used STREQUAL own)
      continue()
    endif()
    list(FIND order "${used}" used_rank)
    if(used_rank GREATER own_rank)
      list(APPEND bad "${f}: ${inc} (${own} comes before ${used})")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "internal packages include packages below them:\n  ${text}")
endif()
message(STATUS "every internal package includes only packages above it")

# Helpers shared by every package's CMakeLists.

set(VELTRA_INTERNAL_DIR "${CMAKE_SOURCE_DIR}/clients/linux/internal")

# veltra_library(NAME SOURCES a.cpp ... DEPS lib ...)
# One library per package; includes are rooted at clients/linux/internal
# ("tunnel/manager/manager.h") and at the checkout ("platform/mlkem/mlkem1024.h").
function(veltra_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${VELTRA_INTERNAL_DIR} ${CMAKE_SOURCE_DIR}
                               ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VELTRA_INTERNAL_DIR} ${CMAKE_SOURCE_DIR}
                               ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# veltra_file_by_file(TARGET): no unity build for a target whose SIMD
# kernels are functions built for one instruction set each. Same-named ones
# built for another must not meet them in one translation unit: GCC would
# silently make them versions of one function, picked at run time.
function(veltra_file_by_file name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

# veltra_test_code(TARGET): code that only tests run (test programs and the
# fuzz targets' replay programs) is compiled at -O1: it gains nothing from
# -O3, which costs it a quarter more compile time. The libraries and programs
# that the tests exercise keep the build's own optimisation.
# Every such target is also compiled with -pthread, as the test framework's
# threads want, so that all of them can share one precompiled header.
function(veltra_test_code name)
  target_compile_options(${name} PRIVATE ${VELTRA_TEST_CODE_OPTIONS} -pthread)
endfunction()

# veltra_test(NAME SOURCES a_test.cpp ... DEPS lib ... [LABELS root;net] [TIMEOUT s] [SERIAL] [FILTER expr])
# A GoogleTest program; every test case becomes its own ctest entry (only
# those the gtest FILTER expression selects, when one is given).
function(veltra_test name)
  if(NOT VELTRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SERIAL" "TIMEOUT;FILTER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  veltra_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM veltra_testpch)
  target_link_libraries(${name} PRIVATE ${A_DEPS} veltra_testsupport veltra_testmain GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VELTRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Tests of parsers of untrusted bytes are also built and run under the
  # sanitizers (the "parser_tests" target of an asan build).
  if("parser" IN_LIST A_LABELS)
    set_property(GLOBAL APPEND PROPERTY VELTRA_PARSER_TESTS ${name})
  endif()
  set(filter "")
  if(A_FILTER)
    set(filter TEST_FILTER "${A_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
                       PROPERTIES ${props})
  # gtest_discover_tests keeps only the first of several labels (the list's
  # separators are lost on the way to the discovered tests), so a program
  # with more than one labels its tests again, from the list of tests that
  # its discovery wrote, in a script ctest reads after that list.
  list(LENGTH A_LABELS label_count)
  if(label_count GREATER 1)
    set(relabel "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${relabel}"
         "set(tests \"\")\n"
         "set(added \"\")\n"
         "if(EXISTS [==[${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake]==])\n"
         "  file(STRINGS [==[${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake]==] added REGEX [==[^add_test\\(]==])\n"
         "endif()\n"
         "foreach(line IN LISTS added)\n"
         "  string(REGEX REPLACE [==[^add_test\\(\\[=\\[(.*)\\]=\\] .*]==] [==[\\1]==] test \"\${line}\")\n"
         "  list(APPEND tests \"\${test}\")\n"
         "endforeach()\n"
         "if(tests)\n"
         "  set_tests_properties(\${tests} PROPERTIES LABELS [==[${A_LABELS}]==])\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${relabel}")
  endif()
endfunction()

# The program is handed the path of the built veltra-vpn as VELTRA_CLI_PATH,
# and veltra-vpn is built before it.
function(_veltra_uses_program name)
  target_compile_definitions(${name} PRIVATE VELTRA_CLI_PATH="$<TARGET_FILE:veltra-vpn>")
  add_dependencies(${name} veltra-vpn)
endfunction()

# veltra_program_test(NAME <the arguments of veltra_test>): a test program
# that runs the built veltra-vpn (see _veltra_uses_program).
function(veltra_program_test name)
  veltra_test(${name} ${ARGN})
  if(TARGET ${name})
    _veltra_uses_program(${name})
  endif()
endfunction()

# veltra_bench(NAME SOURCES a_bench.cpp ... DEPS lib ... [OWN_MAIN] [PROGRAM]):
# a Google Benchmark program, built by the "bench" target and never run by
# ctest. OWN_MAIN: the program has a main of its own (which joins a keyring
# session of its own too). PROGRAM: it runs the built veltra-vpn (see
# _veltra_uses_program).
function(veltra_bench name)
  if(NOT VELTRA_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "OWN_MAIN;PROGRAM" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  # Without the test support (a build without tests), the library's own main.
  if(A_OWN_MAIN)
    set(main "")
  elseif(TARGET veltra_benchmain)
    set(main veltra_benchmain)
  else()
    set(main benchmark::benchmark_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark ${main})
  target_compile_definitions(${name} PRIVATE
    VELTRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench ${name})
  if(A_PROGRAM)
    _veltra_uses_program(${name})
  endif()
endfunction()

# veltra_label_parser(TARGET): mark an existing test program as a parser test.
function(veltra_label_parser name)
  set_property(GLOBAL APPEND PROPERTY VELTRA_PARSER_TESTS ${name})
endfunction()

# veltra_split_sources(DIR LIB TESTS ROOT_TESTS BENCHES [RECURSE] [TMUX TMUX_TESTS]):
# for packages whose sources are collected by pattern. Every *.cpp in DIR
# (and, with RECURSE, in the folders below it) is library code except
# *_root_test.cpp (tests that need root and network namespaces), *_test.cpp
# (unit tests) and *_bench.cpp (benchmarks); with TMUX, *_tmux_test.cpp
# (tests that drive a terminal in tmux) are a list of their own. The lists
# are set in the caller's scope under the given names.
function(veltra_split_sources dir lib tests root_tests benches)
  cmake_parse_arguments(A "RECURSE" "TMUX" "" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(l "")
  set(t "")
  set(r "")
  set(b "")
  set(x "")
  foreach(f ${all})
    if(f MATCHES "_root_test\\.cpp$")
      list(APPEND r ${f})
    elseif(A_TMUX AND f MATCHES "_tmux_test\\.cpp$")
      list(APPEND x ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND t ${f})
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND b ${f})
    else()
      list(APPEND l ${f})
    endif()
  endforeach()
  set(${lib} ${l} PARENT_SCOPE)
  set(${tests} ${t} PARENT_SCOPE)
  set(${root_tests} ${r} PARENT_SCOPE)
  set(${benches} ${b} PARENT_SCOPE)
  if(A_TMUX)
    set(${A_TMUX} ${x} PARENT_SCOPE)
  endif()
endfunction()

# veltra_library_sources(DIR LIB [RECURSE]): only the library list of
# veltra_split_sources (tmux tests left out too), for a package whose test
# programs list their files by hand.
function(veltra_library_sources dir lib)
  veltra_split_sources(${dir} l t r b ${ARGN} TMUX x)
  set(${lib} ${l} PARENT_SCOPE)
endfunction()

# The sources of every target in DIR and the folders below it, as absolute
# paths, appended to the caller's variable OUT.
function(_veltra_built_sources dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(src_dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    if(NOT sources)
      continue()
    endif()
    foreach(s ${sources})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND found ${abs})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _veltra_built_sources(${d} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# veltra_check_tests_built(DIR ...): every test file under the folders (a
# *_test.cpp, root and tmux ones too, and with the benchmarks on, a
# *_bench.cpp) is a source of some program; configuring fails naming the
# ones that are not, which would otherwise never be compiled. Called last,
# when every target is declared.
function(veltra_check_tests_built)
  set(patterns "")
  foreach(d ${ARGN})
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${d}/*_test.cpp)
    if(VELTRA_BENCH)
      list(APPEND patterns ${CMAKE_SOURCE_DIR}/${d}/*_bench.cpp)
    endif()
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${patterns})
  list(FILTER files EXCLUDE REGEX "/node_modules/")
  set(built "")
  _veltra_built_sources(${CMAKE_SOURCE_DIR} built)
  set(orphans "")
  foreach(f ${files})
    if(NOT f IN_LIST built)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
      string(APPEND orphans "\n  ${rel}")
    endif()
  endforeach()
  if(orphans)
    message(FATAL_ERROR "No program compiles these test files; add each to the SOURCES of its package's "
                        "test program (or benchmark) in its CMakeLists.txt:${orphans}")
  endif()
endfunction()

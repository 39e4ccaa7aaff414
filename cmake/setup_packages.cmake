# What scripts/setup.sh installs, against what uses it:
# - every development package is one the build builds against: the row of
#   the table below names a file of the tree and the text by which that
#   file asks for the package's library, and that text must be there; a
#   development package without a row is installed for nothing;
# - the README's commands for a fresh machine start with a program that such
#   a machine has before set-up: none that setup.sh installs (a fresh
#   Debian 12 has no sudo, and root types the commands as they stand).
#   cmake -DROOT=<checkout> -P cmake/setup_packages.cmake
cmake_policy(SET CMP0057 NEW)
set(uses
    "libssl-dev|CMakeLists.txt|find_package(OpenSSL"
    "zlib1g-dev|CMakeLists.txt|find_package(ZLIB"
    "libcurl4-openssl-dev|CMakeLists.txt|find_package(CURL"
    "nlohmann-json3-dev|CMakeLists.txt|find_package(nlohmann_json"
    "libargon2-dev|CMakeLists.txt|IMPORTED_TARGET libargon2"
    "libre2-dev|CMakeLists.txt|IMPORTED_TARGET re2"
    "libutf8proc-dev|CMakeLists.txt|IMPORTED_TARGET libutf8proc"
    "libfmt-dev|CMakeLists.txt|find_package(fmt"
    "libgtest-dev|CMakeLists.txt|find_package(GTest"
    "libgmock-dev|cmake/Veltra.cmake|GTest::gmock"
    "libbenchmark-dev|CMakeLists.txt|find_package(benchmark"
    "libcbor-dev|clients/linux/internal/passkey/CMakeLists.txt|IMPORTED_TARGET libcbor"
    "libpsl-dev|CMakeLists.txt|IMPORTED_TARGET libpsl"
    "libclang-rt-16-dev|fuzz/CMakeLists.txt|-fsanitize=fuzzer")

file(READ "${ROOT}/scripts/setup.sh" setup)
if(NOT setup MATCHES "\npackages=\\(([^)]*)\\)")
  message(FATAL_ERROR "no packages=( ... ) list in scripts/setup.sh")
endif()
string(REGEX REPLACE "#[^\n]*" "" listed "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^ \t\n]+" packages "${listed}")

set(bad "")
foreach(row ${uses})
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 pkg)
  list(GET f 1 where)
  list(GET f 2 text)
  file(READ "${ROOT}/${where}" content)
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND bad "  ${pkg}: ${where} no longer has \"${text}\"\n")
  endif()
  list(APPEND known "${pkg}")
endforeach()
foreach(pkg ${packages})
  if(pkg MATCHES "-dev$" AND NOT pkg IN_LIST known)
    string(APPEND bad "  ${pkg}: installed by scripts/setup.sh, and nothing builds against it\n")
  endif()
endforeach()

file(STRINGS "${ROOT}/README.md" shown REGEX "^    [^ ].*scripts/")
foreach(line ${shown})
  string(REGEX MATCH "^    ([^ ]+)" _ "${line}")
  if(CMAKE_MATCH_1 IN_LIST packages)
    string(APPEND bad "  README.md: \"${line}\" needs ${CMAKE_MATCH_1}, which a fresh machine has only after set-up\n")
  endif()
endforeach()
if(NOT shown)
  string(APPEND bad "  README.md shows no command that runs a script\n")
endif()

if(bad)
  message(FATAL_ERROR "the set-up's packages and their users disagree:\n${bad}")
endif()

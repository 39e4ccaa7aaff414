# Test PKI for the local account API (testing/service), made once per build
# directory with the openssl command line:
#   ca.pem / ca.key               test CA
#   server.pem / server.key       API certificate; its key is pinned
#   unpinned.pem / unpinned.key   same names, same CA, a key that is not pinned
#   cn_only.pem                   the server key, the test host's name only as
#                                 the subject's common name (no subjectAltName)
#   backup1..3.key                spare keys whose pins complete the pin set
#   canary.seed                   seed of the warrant-canary signing key
# With VELTRA_TEST_BUILD on, the build settings default to this PKI: the pin
# set, the CA file and an origin on the test host name.
include_guard(GLOBAL)

find_program(VELTRA_OPENSSL openssl REQUIRED)
set(VELTRA_TEST_PKI_DIR "${CMAKE_BINARY_DIR}/testing/service/pki")
set(VELTRA_TEST_HOST "api.veltra.test")
# Loopback and the addresses the end-to-end namespaces give the API host
# (the rig's is 10.99.0.2, on its server side's loopback); those exist only
# inside the test's own namespaces.
set(_pki_san "DNS:${VELTRA_TEST_HOST},DNS:localhost,IP:127.0.0.1,IP:::1,IP:10.77.0.1,IP:10.200.0.1,IP:10.99.0.1,IP:10.99.0.2,IP:10.66.0.1")

function(_pki_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err
                  WORKING_DIRECTORY "${VELTRA_TEST_PKI_DIR}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "test PKI: ${ARGN} failed: ${err}")
  endif()
endfunction()

function(_pki_key name)
  if(NOT EXISTS "${VELTRA_TEST_PKI_DIR}/${name}.key")
    _pki_run(${VELTRA_OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
             -out ${name}.key)
  endif()
endfunction()

# Base64 SHA-256 of the key's DER SubjectPublicKeyInfo.
function(_pki_pin name out)
  execute_process(
    COMMAND ${VELTRA_OPENSSL} pkey -in ${name}.key -pubout -outform DER
    COMMAND ${VELTRA_OPENSSL} dgst -sha256 -binary
    COMMAND ${VELTRA_OPENSSL} base64 -A
    WORKING_DIRECTORY "${VELTRA_TEST_PKI_DIR}"
    OUTPUT_VARIABLE pin OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  string(LENGTH "${pin}" len)
  if(NOT rc EQUAL 0 OR NOT len EQUAL 44)
    message(FATAL_ERROR "test PKI: cannot compute the pin of ${name}.key")
  endif()
  set(${out} "${pin}" PARENT_SCOPE)
endfunction()

function(_pki_leaf name)
  if(EXISTS "${VELTRA_TEST_PKI_DIR}/${name}.pem")
    return()
  endif()
  _pki_key(${name})
  _pki_run(${VELTRA_OPENSSL} req -new -key ${name}.key -subj "/CN=${VELTRA_TEST_HOST}" -out ${name}.csr)
  _pki_run(${VELTRA_OPENSSL} x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial
           -days 3650 -sha256 -extfile leaf.ext -out ${name}.pem)
  file(REMOVE "${VELTRA_TEST_PKI_DIR}/${name}.csr")
endfunction()

file(MAKE_DIRECTORY "${VELTRA_TEST_PKI_DIR}")
file(CHMOD "${VELTRA_TEST_PKI_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Leaves are made again when their extensions change; their keys, and so the
# pins, stay.
set(_pki_ext "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=serverAuth\nsubjectAltName=${_pki_san}\n")
string(CONCAT _pki_ext ${_pki_ext})
set(_pki_old_ext "")
if(EXISTS "${VELTRA_TEST_PKI_DIR}/leaf.ext")
  file(READ "${VELTRA_TEST_PKI_DIR}/leaf.ext" _pki_old_ext)
endif()
if(NOT _pki_old_ext STREQUAL _pki_ext)
  file(WRITE "${VELTRA_TEST_PKI_DIR}/leaf.ext" "${_pki_ext}")
  file(REMOVE "${VELTRA_TEST_PKI_DIR}/server.pem" "${VELTRA_TEST_PKI_DIR}/unpinned.pem")
endif()
if(NOT EXISTS "${VELTRA_TEST_PKI_DIR}/ca.pem")
  _pki_key(ca)
  _pki_run(${VELTRA_OPENSSL} req -x509 -new -key ca.key -sha256 -days 3650
           -subj "/CN=Veltra Test CA" -addext "basicConstraints=critical,CA:TRUE"
           -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem)
  # A new CA makes the old leaves useless.
  file(REMOVE "${VELTRA_TEST_PKI_DIR}/server.pem" "${VELTRA_TEST_PKI_DIR}/unpinned.pem"
       "${VELTRA_TEST_PKI_DIR}/cn_only.pem")
endif()
_pki_leaf(server)
_pki_leaf(unpinned)
if(NOT EXISTS "${VELTRA_TEST_PKI_DIR}/cn_only.pem")
  file(WRITE "${VELTRA_TEST_PKI_DIR}/cn_only.ext"
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
  _pki_run(${VELTRA_OPENSSL} req -new -key server.key -subj "/CN=${VELTRA_TEST_HOST}" -out cn_only.csr)
  _pki_run(${VELTRA_OPENSSL} x509 -req -in cn_only.csr -CA ca.pem -CAkey ca.key -CAcreateserial
           -days 3650 -sha256 -extfile cn_only.ext -out cn_only.pem)
  file(REMOVE "${VELTRA_TEST_PKI_DIR}/cn_only.csr" "${VELTRA_TEST_PKI_DIR}/cn_only.ext")
endif()
foreach(n 1 2 3)
  _pki_key(backup${n})
endforeach()
if(NOT EXISTS "${VELTRA_TEST_PKI_DIR}/canary.seed")
  execute_process(COMMAND ${VELTRA_OPENSSL} rand -hex 96 OUTPUT_FILE "${VELTRA_TEST_PKI_DIR}/canary.seed"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "test PKI: cannot make the canary seed")
  endif()
  file(CHMOD "${VELTRA_TEST_PKI_DIR}/canary.seed" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

_pki_pin(server VELTRA_TEST_PIN)
_pki_pin(unpinned VELTRA_TEST_UNPINNED_PIN)
set(VELTRA_TEST_PINS "${VELTRA_TEST_PIN}")
foreach(n 1 2 3)
  _pki_pin(backup${n} _backup)
  string(APPEND VELTRA_TEST_PINS ";${_backup}")
endforeach()

find_program(VELTRA_NODE node)
if(NOT VELTRA_NODE)
  set(VELTRA_NODE "node")
endif()

# The canary key's public half, for tests that give it to the verifier
# themselves; empty when the service's packages are not installed yet (the
# running service reports it as well).
if(NOT VELTRA_TEST_CANARY_PUBLIC_KEY AND EXISTS "${CMAKE_SOURCE_DIR}/testing/service/node_modules/@noble/post-quantum")
  execute_process(COMMAND ${VELTRA_NODE} server.mjs --pki ${VELTRA_TEST_PKI_DIR} --print-canary-key
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/testing/service
                  OUTPUT_VARIABLE VELTRA_TEST_CANARY_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _canary_rc ERROR_QUIET)
  if(NOT _canary_rc EQUAL 0)
    set(VELTRA_TEST_CANARY_PUBLIC_KEY "")
  endif()
endif()

if(VELTRA_TEST_BUILD)
  # A build directory whose PKI was made anew keeps following it, while a
  # value the user set by hand stays.
  if(NOT DEFINED VELTRA_API_PINS OR VELTRA_API_PINS STREQUAL "${_VELTRA_TEST_PINS_LAST}")
    set(VELTRA_API_PINS "${VELTRA_TEST_PINS}" CACHE STRING
        "Base64 SHA-256 digests of the API host's SubjectPublicKeyInfo, separated by ';'" FORCE)
  endif()
  set(_VELTRA_TEST_PINS_LAST "${VELTRA_TEST_PINS}" CACHE INTERNAL "")
  set(VELTRA_API_CA_FILE "${VELTRA_TEST_PKI_DIR}/ca.pem" CACHE FILEPATH
      "Certificate bundle trusted for the API (empty: the system's store)")
  set(VELTRA_API_ORIGIN "https://${VELTRA_TEST_HOST}:8443" CACHE STRING "Account API origin (https, port 8443)")
  # The test service signs its canary with this key.
  set(VELTRA_CANARY_PUBLIC_KEY "${VELTRA_TEST_CANARY_PUBLIC_KEY}" CACHE STRING
      "Base64 of the 64-byte SLH-DSA-SHA2-256s warrant-canary key")
endif()

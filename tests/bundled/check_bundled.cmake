# Fails unless a bundled build is self-contained: the shared library needs no
# libcrypto or libsodium, exports the header's functions and nothing else,
# and leaves no crypto symbol to be bound from outside; the static library
# defines the same functions and no other global symbol, and likewise leaves
# no crypto symbol undefined.
# Usage: cmake -DNM=<nm> -DREADELF=<readelf> -DHEADER=<zorvane.h> -DSHARED=<libzorvane.so>
#              -DSTATIC=<libzorvane.a> -P check_bundled.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneExports.cmake)

foreach(var IN ITEMS NM READELF HEADER SHARED STATIC)
  if(NOT ${var})
    message(FATAL_ERROR "pass -D${var}=...")
  endif()
endforeach()
zorvane_read_exports(${HEADER} expected)
set(crypto_names "^(EVP_|BN_|OPENSSL_|OSSL_|ERR_|CRYPTO_|sodium_|crypto_|randombytes_)")

include(${CMAKE_CURRENT_LIST_DIR}/../read_nm.cmake)

set(problems "")
zorvane_nm_names(shared_defined ${NM} ${SHARED} -D --defined-only)
if(NOT shared_defined STREQUAL expected)
  string(APPEND problems "\n${SHARED} exports: ${shared_defined}\n  expected exactly: ${expected}")
endif()
zorvane_nm_names(static_defined ${NM} ${STATIC} -g --defined-only)
if(NOT static_defined STREQUAL expected)
  string(APPEND problems "\n${STATIC} defines the global symbols: ${static_defined}\n  expected exactly: ${expected}")
endif()
foreach(file IN ITEMS ${SHARED} ${STATIC})
  if(file STREQUAL SHARED)
    zorvane_nm_names(undefined ${NM} ${file} -D --undefined-only)
  else()
    zorvane_nm_names(undefined ${NM} ${file} --undefined-only)
  endif()
  set(crypto "")
  foreach(name IN LISTS undefined)
    if(name MATCHES "${crypto_names}")
      list(APPEND crypto ${name})
    endif()
  endforeach()
  if(crypto)
    string(APPEND problems "\n${file} leaves crypto symbols to be bound from outside: ${crypto}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${SHARED} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${SHARED} failed")
endif()
if(dynamic MATCHES "NEEDED[^\n]*(libcrypto|libssl|libsodium)")
  string(APPEND problems "\n${SHARED} needs ${CMAKE_MATCH_1} at run time")
endif()

if(problems)
  message(FATAL_ERROR "the bundled build is not self-contained:${problems}")
endif()
message(STATUS "self-contained: both libraries give exactly ${expected}, and need no crypto library")

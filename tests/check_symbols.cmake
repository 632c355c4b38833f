# Fails unless the shared library exports exactly the functions that the
# public header declares with ZORVANE_API.
# Usage: cmake -DNM=<nm> -DHEADER=<zorvane.h> -DLIBRARY=<libzorvane.so> -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZorvaneExports.cmake)

if(NOT NM OR NOT LIBRARY OR NOT HEADER)
  message(FATAL_ERROR "pass -DNM=<nm>, -DHEADER=<zorvane.h> and -DLIBRARY=<shared library>")
endif()
zorvane_read_exports(${HEADER} expected)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(exported)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^@ ]+)")
    # "A" entries are the version script's node names, not symbols.
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " got "${exported}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "exported symbols of ${LIBRARY}:\n  ${got}\nexpected exactly:\n  ${want}")
endif()
message(STATUS "exports exactly the header's functions: ${expected}")

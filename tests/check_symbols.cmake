# Fails unless the shared library exports exactly the functions that the
# public header declares with ZORVANE_API.
# Usage: cmake -DNM=<nm> -DHEADER=<zorvane.h> -DLIBRARY=<libzorvane.so> -P check_symbols.cmake
#        cmake -DOBJDUMP=<objdump> -DHEADER=<zorvane.h> -DLIBRARY=<zorvane.dll> -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZorvaneExports.cmake)

if(NOT (NM OR OBJDUMP) OR NOT LIBRARY OR NOT HEADER)
  message(FATAL_ERROR "pass -DNM=<nm> (or -DOBJDUMP=<objdump> for a DLL), -DHEADER=<zorvane.h> and -DLIBRARY=<shared library>")
endif()
zorvane_read_exports(${HEADER} expected)

# A Windows DLL: its export table, and an import table that names system DLLs
# only (the C++ runtime, the threads library and both crypto libraries are
# linked in).
if(OBJDUMP)
  include(${CMAKE_CURRENT_LIST_DIR}/read_pe_tables.cmake)
  zorvane_read_pe_tables(${OBJDUMP} ${LIBRARY} exported imports)
  set(failures "")
  if(NOT exported STREQUAL expected)
    string(REPLACE ";" "\n  " got "${exported}")
    string(REPLACE ";" "\n  " want "${expected}")
    string(APPEND failures "\nexport table:\n  ${got}\nexpected exactly:\n  ${want}")
  endif()
  set(dlls)
  foreach(entry IN LISTS imports)
    string(REGEX REPLACE ":.*" "" dll "${entry}")
    list(APPEND dlls ${dll})
  endforeach()
  list(REMOVE_DUPLICATES dlls)
  if(NOT dlls)
    string(APPEND failures "\nthe import table is empty: was it read?")
  endif()
  foreach(dll IN LISTS dlls)
    if(NOT dll IN_LIST ZORVANE_WINDOWS_SYSTEM_DLLS)
      string(APPEND failures "\nimports from ${dll}, which is not a system DLL")
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "${LIBRARY}:${failures}")
  endif()
  message(STATUS "exports exactly the header's functions: ${expected}; imports only from ${dlls}")
  return()
endif()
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

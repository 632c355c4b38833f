# Fails unless the shared library exports exactly the seven zorvane_ functions.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libzorvane.so> -P check_symbols.cmake
set(expected
  zorvane_attestation_verify
  zorvane_clamp_offline_runtime
  zorvane_policy_apply
  zorvane_release_verify
  zorvane_string_free
  zorvane_update_verify
  zorvane_version)

if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "pass -DNM=<nm> and -DLIBRARY=<shared library>")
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
message(STATUS "exports exactly the seven zorvane_ functions")

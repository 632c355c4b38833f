# zorvane_nm_names(<out-var> <nm> <file> <nm arguments>...): the symbol names
# nm lists for <file>, sorted, once each and without versions; "A" entries
# (the version script's node names) are not symbols.
function(zorvane_nm_names out_var nm file)
  execute_process(COMMAND ${nm} ${ARGN} ${file} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${nm} ${ARGN} ${file} failed: ${errors}")
  endif()
  set(names)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^@ ]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(SORT names)
  list(REMOVE_DUPLICATES names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# The version script (GNU ld, lld) and the exported-symbols list (Apple's
# linker) that the build wrote must each export exactly the header's
# functions, so a library built on either kind of linker exports the same.
# Usage: cmake -DHEADER=<zorvane.h> -DMAP=<zorvane.map> -DLIST=<zorvane.exports> -P check_export_lists.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneExports.cmake)

if(NOT HEADER OR NOT MAP OR NOT LIST)
  message(FATAL_ERROR "pass -DHEADER=<zorvane.h>, -DMAP=<version script> and -DLIST=<exported symbols list>")
endif()
zorvane_read_exports(${HEADER} expected)

# The version script: the names between "global:" and "local:", and everything
# else local.
file(READ ${MAP} map)
if(NOT map MATCHES "global:(.*)local:[ \t\n]*\\*;")
  message(FATAL_ERROR "${MAP} has no global part followed by \"local: *;\":\n${map}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" from_map "${CMAKE_MATCH_1}")
list(SORT from_map)

# The exported-symbols list: every line one underscore-prefixed name.
file(STRINGS ${LIST} lines)
set(from_list)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^_(zorvane_[A-Za-z0-9_]*)$")
    message(FATAL_ERROR "${LIST}: not a Mach-O C symbol of ours: \"${line}\"")
  endif()
  list(APPEND from_list "${CMAKE_MATCH_1}")
endforeach()
list(SORT from_list)

set(failed FALSE)
foreach(kind IN ITEMS map list)
  if(NOT from_${kind} STREQUAL expected)
    message(SEND_ERROR "the ${kind} exports \"${from_${kind}}\", the header declares \"${expected}\"")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the export lists disagree with the header")
endif()
list(LENGTH expected count)
message(STATUS "both lists export the header's ${count} functions")

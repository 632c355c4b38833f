# Fails unless the command-line tool takes every zorvane_ function from the
# shared library: none defined in the tool or in its support library, and the
# ones it calls left as undefined references for libzorvane.so to resolve.
# Usage: cmake -DNM=<nm> -DHEADER=<zorvane.h> -DTOOL=<tool> -DSUPPORT=<archive>
#              -P check_tool_links.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneExports.cmake)

foreach(var IN ITEMS NM HEADER TOOL SUPPORT)
  if(NOT ${var})
    message(FATAL_ERROR "pass -D${var}=...")
  endif()
endforeach()
zorvane_read_exports(${HEADER} exports)

# zorvane_symbols(<out-var> <nm arguments>...): the zorvane_ names nm lists.
function(zorvane_symbols out_var)
  execute_process(COMMAND ${NM} ${ARGN} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${ARGN} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "[ \t]zorvane_[A-Za-z0-9_]*" found "${listing}")
  list(TRANSFORM found STRIP)
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

set(failures "")
# The full symbol table, so a hidden or local copy of an export counts too.
zorvane_symbols(defined_in_tool --defined-only ${TOOL})
if(defined_in_tool)
  string(APPEND failures "\n  the tool defines ${defined_in_tool}")
endif()
zorvane_symbols(defined_in_support --defined-only ${SUPPORT})
if(defined_in_support)
  string(APPEND failures "\n  the support library defines ${defined_in_support}")
endif()
zorvane_symbols(imported -D --undefined-only ${TOOL})
if(NOT imported)
  string(APPEND failures "\n  the tool imports no zorvane_ function")
endif()
foreach(name IN LISTS imported)
  if(NOT name IN_LIST exports)
    string(APPEND failures "\n  the tool imports ${name}, which the header does not export")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${TOOL}:${failures}")
endif()
message(STATUS "the tool imports ${imported} from the shared library and defines none")

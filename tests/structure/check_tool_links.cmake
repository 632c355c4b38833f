# Fails unless the command-line tool takes every zorvane_ function from the
# shared library: none defined in the tool or in its support library, and the
# ones it calls left as undefined references for libzorvane.so to resolve.
# Usage: cmake -DNM=<nm> -DHEADER=<zorvane.h> -DTOOL=<tool> -DSUPPORT=<archive>
#              [-DOBJDUMP=<objdump>, for a Windows tool] -P check_tool_links.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneExports.cmake)

foreach(var IN ITEMS NM HEADER TOOL SUPPORT)
  if(NOT ${var})
    message(FATAL_ERROR "pass -D${var}=...")
  endif()
endforeach()
zorvane_read_exports(${HEADER} exports)

include(${CMAKE_CURRENT_LIST_DIR}/../read_nm.cmake)
# zorvane_symbols(<out-var> <nm arguments>... <file>): the zorvane_ names nm lists.
function(zorvane_symbols out_var)
  list(POP_BACK ARGN file)
  zorvane_nm_names(names ${NM} ${file} ${ARGN})
  list(FILTER names INCLUDE REGEX "^zorvane_")
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

set(failures "")
# A Windows tool holds a jump stub named after each function it imports, so
# there every zorvane_ function it holds must show in its import table, as
# taken from zorvane.dll; a copy linked in would not.
if(OBJDUMP)
  include(${CMAKE_CURRENT_LIST_DIR}/../read_pe_tables.cmake)
  zorvane_read_pe_tables(${OBJDUMP} ${TOOL} tool_exports tool_imports)
  set(imported)
  foreach(entry IN LISTS tool_imports)
    if(entry MATCHES "^zorvane[.]dll:(.+)$")
      list(APPEND imported ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT imported)
  zorvane_symbols(held --defined-only ${TOOL})
  # The import library's own marker, not a function.
  list(REMOVE_ITEM held zorvane_dll_iname)
  foreach(name IN LISTS held)
    if(NOT name IN_LIST imported)
      string(APPEND failures "\n  the tool holds ${name} without importing it from zorvane.dll")
    endif()
  endforeach()
  if(tool_exports)
    string(APPEND failures "\n  the tool exports ${tool_exports}")
  endif()
else()
  # The full symbol table, so a hidden or local copy of an export counts too.
  zorvane_symbols(defined_in_tool --defined-only ${TOOL})
  if(defined_in_tool)
    string(APPEND failures "\n  the tool defines ${defined_in_tool}")
  endif()
  zorvane_symbols(imported -D --undefined-only ${TOOL})
endif()
zorvane_symbols(defined_in_support --defined-only ${SUPPORT})
if(defined_in_support)
  string(APPEND failures "\n  the support library defines ${defined_in_support}")
endif()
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

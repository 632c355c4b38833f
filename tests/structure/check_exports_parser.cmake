# The export list is read from the header's ZORVANE_API declarations; these
# headers pin what the reader must take and what it must refuse, including the
# attribute macros that declarations may carry.
# Usage: cmake -P check_exports_parser.cmake
# (run with -DHEADER=<file> it prints the exports of that file instead)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneExports.cmake)

if(HEADER)
  zorvane_read_exports(${HEADER} names)
  message("exports=${names}")
  return()
endif()

# Each case: a name, the header text, and the exports expected ("error" when
# the reader must stop the configure).
set(case_names)
function(add_case name text expected)
  set(case_names ${case_names} ${name} PARENT_SCOPE)
  set(text_${name} "${text}" PARENT_SCOPE)
  set(expected_${name} "${expected}" PARENT_SCOPE)
endfunction()

add_case(plain
  "ZORVANE_API const char* zorvane_version(void) ZORVANE_NOEXCEPT;\n"
  "zorvane_version")
add_case(attribute_macros
  "ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char* zorvane_b(const char* s) ZORVANE_NOEXCEPT;
ZORVANE_API ZORVANE_DEPRECATED(\"use zorvane_c\") char* zorvane_a(void);
ZORVANE_API __attribute__((warn_unused_result)) char* zorvane_c(int x);\n"
  "zorvane_a;zorvane_b;zorvane_c")
add_case(over_several_lines
  "ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char*\nzorvane_long\n  (const char* a,\n   int b);\n"
  "zorvane_long")
add_case(own_types_in_the_declaration
  "ZORVANE_API zorvane_status* zorvane_typed(zorvane_status* s, void (*zorvane_cb)(int));\n"
  "zorvane_typed")
add_case(not_declarations
  "#define ZORVANE_API __attribute__((visibility(\"default\")))
/* ZORVANE_API char* zorvane_in_comment(void); */
 * ZORVANE_API char* zorvane_in_block(void);
#define ZORVANE_WRAP(x) ZORVANE_API x zorvane_in_macro(void)
char* zorvane_not_exported(void);
ZORVANE_API void zorvane_only(void);\n"
  "zorvane_only")
add_case(no_function_named
  "ZORVANE_API int zorvane_count;\n"
  "error")
add_case(declared_twice
  "ZORVANE_API void zorvane_x(void);\nZORVANE_API void zorvane_x(void);\n"
  "error")
add_case(no_exports
  "int f(void);\n"
  "error")

set(work ${CMAKE_CURRENT_BINARY_DIR}/exports-parser-probe)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(failures "")
foreach(name IN LISTS case_names)
  file(WRITE ${work}/${name}.h "${text_${name}}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${work}/${name}.h -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected_${name} STREQUAL "error")
    if(status EQUAL 0)
      string(APPEND failures "\n  ${name}: accepted, read ${err}")
    endif()
  elseif(NOT status EQUAL 0)
    string(APPEND failures "\n  ${name}: refused:\n${err}")
  elseif(NOT err MATCHES "exports=([^\n]*)" OR NOT CMAKE_MATCH_1 STREQUAL expected_${name})
    string(APPEND failures "\n  ${name}: read '${CMAKE_MATCH_1}', wanted '${expected_${name}}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})

if(failures)
  message(FATAL_ERROR "export list reader:${failures}")
endif()
message(STATUS "the export list reader passes every case")

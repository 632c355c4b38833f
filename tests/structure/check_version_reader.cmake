# The version is read from the header's macros; these headers pin what the
# reader takes and when it must stop the configure.
# Usage: cmake -P check_version_reader.cmake
# (run with -DHEADER=<file> it prints the version of that file instead)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZorvaneVersion.cmake)

if(HEADER)
  zorvane_read_version(${HEADER} version)
  message("version=${version}")
  return()
endif()

function(header_text out_var major minor patch string)
  set(${out_var} "#include <stdint.h>
#define ZORVANE_VERSION_MAJOR ${major}
#define ZORVANE_VERSION_MINOR ${minor}
#define ZORVANE_VERSION_PATCH ${patch}
#define ZORVANE_VERSION_STRING ${string}
" PARENT_SCOPE)
endfunction()

# name | major | minor | patch | string macro | version expected, or "error"
set(cases
  "agreeing|0|1|0|\"0.1.0\"|0.1.0"
  "several_digits|12|0|345|\"12.0.345\"|12.0.345"
  "string_disagrees|0|1|0|\"0.1.1\"|error"
  "string_with_suffix|0|1|0|\"0.1.0-rc1\"|error"
  "string_not_quoted|0|1|0|0.1.0|error"
  "part_not_a_number|0|x|0|\"0.x.0\"|error"
  "part_empty|0||0|\"0..0\"|error")

set(work ${CMAKE_CURRENT_BINARY_DIR}/version-reader-probe)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 major)
  list(GET fields 2 minor)
  list(GET fields 3 patch)
  list(GET fields 4 string)
  list(GET fields 5 expected)
  header_text(text "${major}" "${minor}" "${patch}" "${string}")
  file(WRITE ${work}/${name}.h "${text}")
endforeach()
# A header without one of the macros.
file(WRITE ${work}/patch_missing.h "#define ZORVANE_VERSION_MAJOR 0\n#define ZORVANE_VERSION_MINOR 1\n"
  "#define ZORVANE_VERSION_STRING \"0.1\"\n")
list(APPEND cases "patch_missing|||||error")

foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 5 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${work}/${name}.h -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(expected STREQUAL "error")
    if(status EQUAL 0)
      string(APPEND failures "\n  ${name}: accepted, read ${err}")
    endif()
  elseif(NOT status EQUAL 0)
    string(APPEND failures "\n  ${name}: refused:\n${err}")
  elseif(NOT err MATCHES "version=([^\n]*)" OR NOT CMAKE_MATCH_1 STREQUAL expected)
    string(APPEND failures "\n  ${name}: read '${CMAKE_MATCH_1}', wanted '${expected}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})

if(failures)
  message(FATAL_ERROR "version reader:${failures}")
endif()
message(STATUS "the version reader passes every case")

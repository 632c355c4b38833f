# Compiles one-line probes with the include path of a module exactly as the
# build gives it, and fails unless what the module declared compiles and what
# it did not declare is not found.
# An include that climbs out of its folder ("../") would step around the
# include paths, so none may appear in src/.
# Usage: cmake -DCXX=<compiler> -DINCLUDES=<module-includes.cmake> -DSOURCE=<src>
#              -P check_module_bounds.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT CXX OR NOT INCLUDES OR NOT SOURCE)
  message(FATAL_ERROR "pass -DCXX=<C++ compiler>, -DINCLUDES=<module-includes.cmake> and -DSOURCE=<src>")
endif()
include(${INCLUDES})

# module | header it includes | whether the build must find it
set(cases
  "platform|platform/blocks.h|yes"
  "platform|json/json.h|no"
  "json|platform/blocks.h|yes"
  "json|json/json.h|yes"
  "json|keys/keys.h|no"
  "json|common/code.h|no"
  "json|zorvane.h|no"
  "timestamp|timestamp/timestamp.h|yes"
  "timestamp|json/json.h|no"
  "timestamp|platform/cpu.h|no"
  "common|common/code.h|yes"
  "common|json/json.h|no"
  "keys|json/json.h|yes"
  "keys|platform/kernels.h|yes"
  "keys|envelope/envelope.h|no"
  "keys|timestamp/timestamp.h|no"
  "envelope|keys/keys.h|yes"
  "envelope|common/result.h|yes"
  "envelope|timestamp/timestamp.h|no"
  "envelope|policy/state.h|no"
  "envelope|platform/blocks.h|no"
  "policy|envelope/envelope.h|yes"
  "policy|timestamp/timestamp.h|yes"
  "policy|release/release.h|no"
  "policy|ffi/ffi.h|no"
  "release|policy/state.h|no"
  "update|attestation/attestation.h|no"
  "attestation|update/update.h|no"
  "attestation|zorvane.h|no"
  "ffi|policy/state.h|yes"
  "ffi|zorvane.h|yes"
  "support|keys/keys.h|yes"
  "support|common/result.h|yes"
  "support|envelope/envelope.h|no"
  "support|ffi/ffi.h|no"
  "support|policy/apply.h|no")

set(failures "")
file(GLOB_RECURSE sources ${SOURCE}/*.h ${SOURCE}/*.cpp)
foreach(source IN LISTS sources)
  file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*[.][.]/")
  if(climbing)
    string(APPEND failures "\n  ${source}: ${climbing}")
  endif()
endforeach()

set(work ${CMAKE_CURRENT_BINARY_DIR}/module-bounds-probe)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 module)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  if(NOT DEFINED includes_${module})
    message(FATAL_ERROR "no include path recorded for module ${module}")
  endif()
  set(flags)
  foreach(dir IN LISTS includes_${module})
    # The compiler's own folders stay where the compiler puts them.
    if(NOT dir IN_LIST implicit_includes)
      list(APPEND flags -I${dir})
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
  set(probe ${work}/probe${index}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${probe}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "yes")
    if(NOT status EQUAL 0)
      string(APPEND failures "\n  ${module} cannot include ${header}:\n${err}")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "\n  ${module} can include ${header}, which it did not declare")
  elseif(NOT err MATCHES "${header}.*(No such file|not found)")
    string(APPEND failures "\n  ${module} including ${header} failed for another reason:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})

if(failures)
  message(FATAL_ERROR "module boundaries:${failures}")
endif()
list(LENGTH cases count)
message(STATUS "all ${count} boundary probes hold")

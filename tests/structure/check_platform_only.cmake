# Fails if a file of src/ outside src/platform includes an operating-system
# header, asks the CPU what it runs, or uses what the library keeps out of its
# sources (the pieces of the C++ runtime that only recent systems ship, and
# the 128-bit integers that only some compilers and targets have).
# Comments are read too: name such things in src/ only as this check allows.
# Usage: cmake -DSOURCE=<src> -P check_platform_only.cmake
#        cmake -DSELF_TEST=<empty work folder> -P check_platform_only.cmake
#   The second form checks the check: each row's example, put in a module
#   other than platform, must be found, and nothing in platform or in the
#   harmless lines below may be.
cmake_minimum_required(VERSION 3.25)

# what @ regular expression over one line @ a line it must find (no ";" in
# either: it would split the row)
set(include "#[ \t]*include[ \t]*[<\"]")
set(forbidden
  "an OS header@${include}sys/@#include <sys/mman.h>"
  "an OS header@${include}unistd\\.h@#include <unistd.h>"
  "an OS header@${include}fcntl\\.h@#include <fcntl.h>"
  "an OS header@${include}pthread\\.h@#include <pthread.h>"
  "an OS header@${include}sched\\.h@#include <sched.h>"
  "an OS header@${include}dlfcn\\.h@#include <dlfcn.h>"
  "an OS header@${include}[Ww]indows\\.h@#include <Windows.h>"
  "an OS header@${include}[Ww]in[a-z0-9]*\\.h@#  include <winbase.h>"
  "an OS header@${include}[a-z]+api\\.h@#include <memoryapi.h>"
  "an OS header@${include}mach/@#include <mach/mach.h>"
  "an OS header@${include}mach-o/@#include <mach-o/dyld.h>"
  "an OS header@${include}libkern/@#include <libkern/OSAtomic.h>"
  "an OS header@${include}TargetConditionals\\.h@#include <TargetConditionals.h>"
  "an OS header@${include}android/@#include <android/api-level.h>"
  "an OS header@${include}(linux|asm)/@#include <asm/hwcap.h>"
  "an OS header@${include}emscripten@#include <emscripten/heap.h>"
  "an OS header@${include}wasi/@#include <wasi/api.h>"
  "the CPU test@__builtin_cpu_(supports|init)@  if (__builtin_cpu_supports(\"avx2\")) return 2"
  "the runtime's memory resources@${include}memory_resource@#include <memory_resource>"
  "the runtime's memory resources@std::pmr@  std::pmr::vector<Value> values_"
  "a compiler's 128-bit integer@__int128@using Rank = __int128")
# Lines that look close but are allowed everywhere.
set(harmless
  "#include <system_error>"
  "#include \"json/sys_scan.h\""
  "#include <cstdlib>"
  "#include <memory>"
  "// windows of 16 bytes"
  "  std::size_t pmr_like = 0")

# Appends to `out_var` one line per forbidden use in the files under `root`.
function(find_forbidden root out_var)
  set(found "")
  file(GLOB_RECURSE files "${root}/*.h" "${root}/*.hpp" "${root}/*.c" "${root}/*.cpp" "${root}/*.inc")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name "${root}" "${file}")
    if(name MATCHES "^platform/")
      continue()
    endif()
    foreach(row IN LISTS forbidden)
      string(REPLACE "@" ";" fields "${row}")
      list(GET fields 0 what)
      list(GET fields 1 pattern)
      file(STRINGS "${file}" hits REGEX "${pattern}")
      if(hits)
        string(APPEND found "\n  ${name}: ${what}: ${hits}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

if(SOURCE)
  find_forbidden("${SOURCE}" found)
  if(found)
    message(FATAL_ERROR "only src/platform may include operating-system headers or ask the CPU:${found}")
  endif()
  list(LENGTH forbidden count)
  message(STATUS "no file outside src/platform matches any of the ${count} rows")
elseif(SELF_TEST)
  set(failures "")
  set(index 0)
  foreach(row IN LISTS forbidden)
    string(REPLACE "@" ";" fields "${row}")
    list(GET fields 2 example)
    math(EXPR index "${index} + 1")
    foreach(where IN ITEMS json/probe.cpp platform/probe.cpp)
      set(root "${SELF_TEST}/row${index}")
      file(REMOVE_RECURSE "${root}")
      file(WRITE "${root}/${where}" "// a probe\n${example}\n")
      find_forbidden("${root}" found)
      if(where MATCHES "^json" AND NOT found)
        string(APPEND failures "\n  not found outside platform: ${example}")
      elseif(where MATCHES "^platform" AND found)
        string(APPEND failures "\n  found inside platform: ${example}")
      endif()
    endforeach()
  endforeach()
  set(root "${SELF_TEST}/harmless")
  file(REMOVE_RECURSE "${root}")
  string(REPLACE ";" "\n" lines "${harmless}")
  file(WRITE "${root}/json/probe.h" "${lines}\n")
  find_forbidden("${root}" found)
  if(found)
    string(APPEND failures "\n  harmless lines found:${found}")
  endif()
  file(REMOVE_RECURSE "${SELF_TEST}")
  if(failures)
    message(FATAL_ERROR "the platform check:${failures}")
  endif()
  message(STATUS "the platform check finds each of its ${index} rows, and nothing else")
else()
  message(FATAL_ERROR "pass -DSOURCE=<src> or -DSELF_TEST=<work folder>")
endif()

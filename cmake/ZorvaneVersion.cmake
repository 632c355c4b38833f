# The public header states the version (ZORVANE_VERSION_MAJOR, _MINOR, _PATCH
# and _STRING); the project, the library's SONAME, the pkg-config file and the
# CMake package all take it from there.
#
# zorvane_read_version(<header> <out-var>) sets <out-var> to MAJOR.MINOR.PATCH
# and stops the configure when a macro is missing or the string disagrees.
function(zorvane_read_version header out_var)
  file(STRINGS "${header}" lines REGEX "^#define ZORVANE_VERSION_(MAJOR|MINOR|PATCH|STRING)[ \t]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#define ZORVANE_VERSION_(MAJOR|MINOR|PATCH)[ \t]+([0-9]+)[ \t]*$")
      set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    elseif(line MATCHES "^#define ZORVANE_VERSION_STRING[ \t]+\"([^\"]*)\"[ \t]*$")
      set(STRING "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(part IN ITEMS MAJOR MINOR PATCH STRING)
    if(NOT DEFINED ${part})
      message(FATAL_ERROR "${header}: no ZORVANE_VERSION_${part} of the expected form")
    endif()
  endforeach()
  set(version ${MAJOR}.${MINOR}.${PATCH})
  if(NOT STRING STREQUAL version)
    message(FATAL_ERROR "${header}: ZORVANE_VERSION_STRING is \"${STRING}\", but MAJOR.MINOR.PATCH is ${version}")
  endif()
  set(${out_var} ${version} PARENT_SCOPE)
endfunction()

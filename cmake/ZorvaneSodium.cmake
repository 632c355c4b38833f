# libsodium ships no CMake package. This defines the imported target
# zorvane::sodium that the build links and that the installed package's static
# library names, so both find the library the same way. Sets
# ZORVANE_SODIUM_FOUND.
if(TARGET zorvane::sodium)
  set(ZORVANE_SODIUM_FOUND TRUE)
  return()
endif()
if(ZORVANE_BUNDLED_DEPS)
  find_library(ZORVANE_SODIUM_LIBRARY NAMES libsodium.a)
else()
  find_library(ZORVANE_SODIUM_LIBRARY NAMES sodium)
endif()
find_path(ZORVANE_SODIUM_INCLUDE_DIR sodium.h)
if(ZORVANE_SODIUM_LIBRARY AND ZORVANE_SODIUM_INCLUDE_DIR)
  add_library(zorvane::sodium UNKNOWN IMPORTED)
  set_target_properties(zorvane::sodium PROPERTIES
    IMPORTED_LOCATION "${ZORVANE_SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZORVANE_SODIUM_INCLUDE_DIR}")
  # A static libsodium on Windows must not be declared as DLL imports.
  if(WIN32 AND ZORVANE_SODIUM_LIBRARY MATCHES "[.]a$" AND NOT ZORVANE_SODIUM_LIBRARY MATCHES "[.]dll[.]a$")
    set_property(TARGET zorvane::sodium APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  endif()
  set(ZORVANE_SODIUM_FOUND TRUE)
else()
  set(ZORVANE_SODIUM_FOUND FALSE)
endif()

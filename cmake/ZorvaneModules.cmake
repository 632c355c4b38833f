# Each module of src/ is an object library that sees only the modules it
# declares. Its include path is a folder of the build tree holding one link per
# visible module (its own folder and its declared ones), never src/ itself, so
# an #include "policy/state.h" in a module that did not declare policy does not
# compile.

# zorvane_include_root(<out-var> <name> <module>...) makes the folder
# include-roots/<name> with a link to src/<module> for each module given.
function(zorvane_include_root out_var name)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${name}")
  # Rebuilt from scratch so a dependency taken off the list also leaves the
  # folder. Removing the folder removes the links, never what they point to.
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(module IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${module}")
      message(FATAL_ERROR "include root ${name}: no module src/${module}")
    endif()
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${module}" "${root}/${module}" SYMBOLIC)
  endforeach()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# zorvane_module(<name> [DEPS <module>...] [LIBS <target>...] [PUBLIC_HEADER])
# defines zorvane_<name> from every .cpp under src/<name> (globbed, so files added
# to the folder need no edit here). A module without sources is an interface
# library that only carries its include root. PUBLIC_HEADER also lets the
# module include zorvane.h. The names are collected in ZORVANE_MODULES.
function(zorvane_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PUBLIC_HEADER" "" "DEPS;LIBS")
  foreach(dep IN LISTS arg_DEPS)
    if(NOT TARGET zorvane_${dep})
      message(FATAL_ERROR "module ${name} uses ${dep}, which is not defined before it")
    endif()
  endforeach()
  zorvane_include_root(root ${name} ${name} ${arg_DEPS})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  if(sources)
    add_library(zorvane_${name} OBJECT ${sources})
    target_include_directories(zorvane_${name} PRIVATE "${root}")
    if(arg_PUBLIC_HEADER)
      target_include_directories(zorvane_${name} PRIVATE "${PROJECT_SOURCE_DIR}/include")
    endif()
    target_link_libraries(zorvane_${name} PRIVATE ${arg_LIBS})
    set_property(GLOBAL APPEND PROPERTY ZORVANE_OBJECT_MODULES ${name})
  else()
    add_library(zorvane_${name} INTERFACE)
    # Nothing else compiles these headers inside their own module's bounds, so
    # each one is compiled alone there.
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.h")
    set(checks)
    foreach(header IN LISTS headers)
      get_filename_component(header_name "${header}" NAME)
      set(check "${PROJECT_BINARY_DIR}/header-checks/${name}/${header_name}.cpp")
      file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${name}/${header_name}\"\n")
      list(APPEND checks "${check}")
    endforeach()
    if(checks)
      add_library(zorvane_${name}_headers OBJECT ${checks})
      target_include_directories(zorvane_${name}_headers PRIVATE "${root}")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORVANE_MODULES ${name})
endfunction()

# zorvane_objects_of(<out-var> <module>...) gives the object files of the
# modules given (header-only modules have none), for a library made of them.
function(zorvane_objects_of out_var)
  get_property(object_modules GLOBAL PROPERTY ZORVANE_OBJECT_MODULES)
  set(objects)
  foreach(module IN LISTS ARGN)
    if(module IN_LIST object_modules)
      list(APPEND objects "$<TARGET_OBJECTS:zorvane_${module}>")
    endif()
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

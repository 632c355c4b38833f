# The public header is the one list of exports: every declaration that starts
# with ZORVANE_API names one exported function. Both the version script and the
# exported-symbol test read the list from here.
#
# zorvane_read_exports(<header> <out-var>) sets <out-var> to the names, sorted.
# Other macros may stand between ZORVANE_API and the name (attributes, also with
# parenthesised arguments), and a declaration may run over several lines: the
# name is the first zorvane_ identifier followed by "(".
function(zorvane_read_exports header out_var)
  file(STRINGS "${header}" lines)
  set(names)
  set(pending "")
  set(in_declaration FALSE)
  foreach(line IN LISTS lines)
    if(NOT in_declaration AND line MATCHES "^[ \t]*ZORVANE_API[ \t]")
      set(in_declaration TRUE)
      set(pending "")
    endif()
    if(in_declaration)
      string(APPEND pending " ${line}")
      if(pending MATCHES "[^A-Za-z0-9_](zorvane_[A-Za-z0-9_]*)[ \t]*\\(")
        list(APPEND names "${CMAKE_MATCH_1}")
        set(in_declaration FALSE)
      elseif(pending MATCHES ";")
        message(FATAL_ERROR "${header}: a ZORVANE_API declaration names no zorvane_ function:${pending}")
      endif()
    endif()
  endforeach()
  if(in_declaration)
    message(FATAL_ERROR "${header}: the last ZORVANE_API declaration never names its function")
  endif()
  if(NOT names)
    message(FATAL_ERROR "${header}: no ZORVANE_API declarations found")
  endif()
  set(unique ${names})
  list(REMOVE_DUPLICATES unique)
  if(NOT unique STREQUAL names)
    message(FATAL_ERROR "${header}: a function is declared ZORVANE_API twice: ${names}")
  endif()
  list(SORT names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# zorvane_write_version_script(<header> <output>) writes a GNU ld version
# script that exports exactly the header's functions. The file is rewritten
# only when its text changes, so an unrelated header edit relinks nothing.
function(zorvane_write_version_script header output)
  zorvane_read_exports("${header}" names)
  set(text "ZORVANE_0 {\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()

# zorvane_write_exported_symbols_list(<header> <output>) writes the same list
# for Apple's linker (-exported_symbols_list): one symbol a line, with the
# leading underscore that Mach-O gives every C name.
function(zorvane_write_exported_symbols_list header output)
  zorvane_read_exports("${header}" names)
  set(text "")
  foreach(name IN LISTS names)
    string(APPEND text "_${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()

# zorvane_read_pe_tables(<objdump> <file> <exports-var> <imports-var>) reads a
# Windows executable's or DLL's export and import tables from `objdump -p`:
# <exports-var> gets the exported names, sorted; <imports-var> gets one
# "dll:function" entry per imported function, the DLL name lower-cased.
function(zorvane_read_pe_tables objdump file exports_var imports_var)
  execute_process(COMMAND ${objdump} -p ${file} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${objdump} -p ${file} failed: ${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(exports)
  set(imports)
  set(section "")
  set(dll "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^The Import Tables")
      set(section imports)
    elseif(line MATCHES "^The Export Tables")
      set(section exports_header)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section exports)
    elseif(line MATCHES "^The [A-Za-z ]+ \\(interpreted" OR line MATCHES "^[A-Z][A-Za-z ]+Table")
      set(section "")
    elseif(section STREQUAL "imports" AND line MATCHES "DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      string(STRIP "${dll}" dll)
    elseif(section STREQUAL "imports" AND dll AND line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+  ([^ ]+)")
      list(APPEND imports "${dll}:${CMAKE_MATCH_1}")
    elseif(section STREQUAL "exports" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      list(APPEND exports "${name}")
    endif()
  endforeach()
  list(SORT exports)
  set(${exports_var} ${exports} PARENT_SCOPE)
  set(${imports_var} ${imports} PARENT_SCOPE)
endfunction()

# The DLLs every Windows installation has; a DLL, a tool or a test that needs
# any other would need it shipped beside it.
set(ZORVANE_WINDOWS_SYSTEM_DLLS
  advapi32.dll bcrypt.dll crypt32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll psapi.dll
  shell32.dll user32.dll ws2_32.dll)
